#!/usr/bin/python3
"""Writes the theme libraries (LIB<k>.DAT and LIB<k>.002 .. LIB<k>.024) into content/.

The themes live here as data; every rule the game relies on is checked before anything is
written, so a bad edit never reaches the files. Run: /usr/bin/python3 content/tools/make_themes.py
"""

import os
import re
import sys

THEMES_PER_LIBRARY = 23  # themes 2-24; line 1 of the names file is the random pick
WORDS_PER_THEME = 10
MIN_WORD, MAX_WORD = 3, 8
MAX_NAME = 16  # names sit in columns 17 characters apart

# Each library: (random-pick name, [(theme name, [words]), ...]).
LIBRARIES = [
    ("Surprise Me", [
        ("Fruit", ["FIG", "KIWI", "PEAR", "PLUM", "APPLE", "LEMON", "MANGO", "BANANA",
                   "CHERRY", "APRICOT"]),
        ("Vegetables", ["PEA", "BEAN", "LEEK", "KALE", "ONION", "CARROT", "POTATO",
                        "CABBAGE", "SPINACH", "BROCCOLI"]),
        ("Farm Animals", ["PIG", "COW", "HEN", "GOAT", "DUCK", "SHEEP", "HORSE", "DONKEY",
                          "ROOSTER", "CHICKEN"]),
        ("Ocean Life", ["EEL", "CRAB", "SEAL", "SHARK", "WHALE", "SQUID", "DOLPHIN",
                        "OCTOPUS", "LOBSTER", "STARFISH"]),
        ("Insects", ["ANT", "FLY", "GNAT", "MOTH", "WASP", "HORNET", "BEETLE", "CRICKET",
                     "LADYBIRD", "MOSQUITO"]),
        ("Weather", ["FOG", "SUN", "RAIN", "SNOW", "HAIL", "WIND", "CLOUD", "STORM",
                     "THUNDER", "DRIZZLE"]),
        ("Colours", ["RED", "TAN", "BLUE", "PINK", "GREEN", "BROWN", "PURPLE", "YELLOW",
                     "CRIMSON", "SCARLET"]),
        ("Kitchen", ["POT", "PAN", "JUG", "OVEN", "SINK", "KETTLE", "FRIDGE", "TOASTER",
                     "SPATULA", "COLANDER"]),
        ("Music", ["NOTE", "SONG", "TUNE", "BEAT", "TEMPO", "CHORD", "CHORUS", "RHYTHM",
                   "MELODY", "HARMONY"]),
        ("Sports", ["GOLF", "JUDO", "POLO", "RUGBY", "TENNIS", "HOCKEY", "ROWING", "SKIING",
                    "CYCLING", "FOOTBALL"]),
        ("Camping", ["MAP", "TENT", "LOGS", "TORCH", "STOVE", "CANOE", "LANTERN", "COMPASS",
                     "BACKPACK", "CAMPFIRE"]),
        ("Clothing", ["HAT", "CAP", "SOCK", "COAT", "SCARF", "SHIRT", "GLOVES", "JACKET",
                      "SWEATER", "TROUSERS"]),
        ("Jobs", ["VET", "CHEF", "NURSE", "PILOT", "BAKER", "DOCTOR", "FARMER", "TEACHER",
                  "DENTIST", "PLUMBER"]),
        ("Castles", ["MOAT", "GATE", "KEEP", "KING", "QUEEN", "TOWER", "KNIGHT", "TURRET",
                     "DUNGEON", "RAMPART"]),
        ("Dinosaurs", ["EGG", "CLAW", "TAIL", "BONE", "TEETH", "FOSSIL", "RAPTOR", "EXTINCT",
                       "JURASSIC", "SKELETON"]),
        ("Robots", ["COG", "BOLT", "GEAR", "WIRE", "MOTOR", "LASER", "SENSOR", "ANDROID",
                    "BATTERY", "CIRCUIT"]),
        ("Gems", ["RUBY", "JADE", "OPAL", "PEARL", "TOPAZ", "GARNET", "DIAMOND", "EMERALD",
                  "SAPPHIRE", "AMETHYST"]),
        ("Rivers", ["NILE", "RHINE", "SEINE", "VOLGA", "THAMES", "DANUBE", "AMAZON", "GANGES",
                    "ZAMBEZI", "YANGTZE"]),
        ("Board Games", ["DICE", "LUDO", "PAWN", "ROOK", "CHESS", "TOKEN", "BISHOP",
                         "COUNTER", "DRAUGHTS", "DOMINOES"]),
        ("Toys", ["TOP", "KITE", "DOLL", "YOYO", "TEDDY", "BLOCKS", "PUPPET", "JIGSAW",
                  "MARBLES", "SCOOTER"]),
        ("Space", ["SUN", "STAR", "MOON", "COMET", "ORBIT", "METEOR", "ROCKET", "PLANET",
                   "GALAXY", "ASTEROID"]),
        ("Shapes", ["OVAL", "CUBE", "CONE", "CIRCLE", "SQUARE", "SPHERE", "PYRAMID",
                    "HEXAGON", "PENTAGON", "TRIANGLE"]),
        ("Pirates", ["SHIP", "GOLD", "FLAG", "PLANK", "SWORD", "ANCHOR", "CANNON", "PARROT",
                     "CAPTAIN", "TREASURE"]),
    ]),
    ("Random Pick", [
        ("Birds", ["OWL", "EMU", "CROW", "DOVE", "ROBIN", "EAGLE", "PARROT", "PENGUIN",
                   "SPARROW", "FLAMINGO"]),
        ("Trees", ["OAK", "ASH", "ELM", "YEW", "PINE", "BIRCH", "MAPLE", "WILLOW",
                   "CHESTNUT", "SYCAMORE"]),
        ("Tools", ["SAW", "AXE", "FILE", "DRILL", "HAMMER", "CHISEL", "PLIERS", "MALLET",
                   "SPANNER", "WRENCH"]),
        ("Instruments", ["DRUM", "HARP", "TUBA", "CELLO", "FLUTE", "PIANO", "GUITAR",
                         "VIOLIN", "TRUMPET", "CLARINET"]),
        ("Beach", ["SUN", "SAND", "WAVE", "SHELL", "SPADE", "TOWEL", "BUCKET", "PEBBLE",
                   "SEAGULL", "SWIMSUIT"]),
        ("Winter", ["SKI", "ICE", "FROST", "SCARF", "SLEDGE", "ICICLE", "MITTENS", "SNOWMAN",
                    "SNOWBALL", "BLIZZARD"]),
        ("Body Parts", ["ARM", "LEG", "EAR", "NOSE", "HAND", "KNEE", "ELBOW", "FINGER",
                        "STOMACH", "SHOULDER"]),
        ("Vehicles", ["CAR", "BUS", "VAN", "TAXI", "TRAM", "TRUCK", "LORRY", "COACH",
                      "TRAILER", "BICYCLE"]),
        ("Fairy Tales", ["ELF", "OGRE", "FROG", "WITCH", "GIANT", "FAIRY", "TROLL",
                         "DRAGON", "GOBLIN", "PRINCESS"]),
        ("Baking", ["BUN", "OVEN", "FLOUR", "SUGAR", "YEAST", "DOUGH", "WHISK", "BUTTER",
                    "MUFFIN", "BISCUIT"]),
        ("Breakfast", ["EGG", "TEA", "JAM", "TOAST", "BACON", "CEREAL", "COFFEE", "PANCAKE",
                       "SAUSAGE", "PORRIDGE"]),
        ("Spices", ["CLOVE", "CUMIN", "ANISE", "GINGER", "NUTMEG", "PEPPER", "PAPRIKA",
                    "SAFFRON", "CINNAMON", "TURMERIC"]),
        ("Metals", ["IRON", "GOLD", "ZINC", "LEAD", "SILVER", "COPPER", "NICKEL", "COBALT",
                    "MERCURY", "PLATINUM"]),
        ("Countries", ["PERU", "CUBA", "INDIA", "JAPAN", "SPAIN", "FRANCE", "CANADA",
                       "MEXICO", "ICELAND", "PORTUGAL"]),
        ("Capitals", ["OSLO", "ROME", "LIMA", "PARIS", "TOKYO", "CAIRO", "LONDON", "BERLIN",
                      "MADRID", "BUDAPEST"]),
        ("House", ["ROOF", "DOOR", "WALL", "ATTIC", "STAIRS", "WINDOW", "CELLAR", "CHIMNEY",
                   "BEDROOM", "BATHROOM"]),
        ("Computers", ["CHIP", "DISK", "MOUSE", "MODEM", "CABLE", "SCREEN", "LAPTOP",
                       "PRINTER", "MONITOR", "KEYBOARD"]),
        ("Dog Breeds", ["PUG", "CORGI", "BOXER", "HUSKY", "BEAGLE", "POODLE", "COLLIE",
                        "TERRIER", "SPANIEL", "LABRADOR"]),
        ("Reptiles", ["BOA", "ADDER", "COBRA", "GECKO", "SNAKE", "IGUANA", "LIZARD", "PYTHON",
                      "TURTLE", "TORTOISE"]),
        ("Flowers", ["IRIS", "LILY", "ROSE", "DAISY", "TULIP", "POPPY", "PANSY", "ORCHID",
                     "DAFFODIL", "BLUEBELL"]),
        ("Circus", ["RING", "TENT", "LION", "CLOWN", "STILTS", "JUGGLER", "ACROBAT",
                    "TRAPEZE", "POPCORN", "UNICYCLE"]),
        ("School", ["DESK", "BELL", "BOOK", "CHALK", "RULER", "PENCIL", "LESSON", "TEACHER",
                    "SATCHEL", "HOMEWORK"]),
        ("Feelings", ["SAD", "JOY", "CALM", "HAPPY", "ANGRY", "PROUD", "GRUMPY", "NERVOUS",
                      "EXCITED", "CHEERFUL"]),
    ]),
    ("Lucky Dip", [
        ("Mammals", ["BAT", "FOX", "BEAR", "DEER", "OTTER", "BADGER", "RABBIT", "SQUIRREL",
                     "HEDGEHOG", "KANGAROO"]),
        ("Jungle", ["APE", "VINE", "TIGER", "SLOTH", "JAGUAR", "MONKEY", "TOUCAN", "GORILLA",
                    "LEOPARD", "PANTHER"]),
        ("Desert", ["DUNE", "HEAT", "CAMEL", "OASIS", "CACTUS", "MIRAGE", "SAHARA", "COYOTE",
                    "VULTURE", "SCORPION"]),
        ("Arctic", ["SEAL", "ORCA", "IGLOO", "FROZEN", "TUNDRA", "WALRUS", "ICEBERG",
                    "NARWHAL", "GLACIER", "REINDEER"]),
        ("Horses", ["PONY", "FOAL", "MANE", "HOOF", "TROT", "SADDLE", "BRIDLE", "GALLOP",
                    "PADDOCK", "STALLION"]),
        ("Garden", ["HOE", "RAKE", "HOSE", "SHED", "POND", "LAWN", "HEDGE", "TROWEL",
                    "COMPOST", "BIRDBATH"]),
        ("Furniture", ["BED", "SOFA", "TABLE", "CHAIR", "STOOL", "BENCH", "DRESSER",
                       "CUPBOARD", "WARDROBE", "BOOKCASE"]),
        ("Science", ["LAB", "GAS", "ATOM", "CELL", "FORCE", "MAGNET", "ENERGY", "OXYGEN",
                     "GRAVITY", "MOLECULE"]),
        ("Maths", ["ADD", "SUM", "PLUS", "MINUS", "ANGLE", "DIVIDE", "EQUALS", "NUMBER",
                   "DECIMAL", "FRACTION"]),
        ("Family", ["SON", "AUNT", "UNCLE", "NIECE", "COUSIN", "NEPHEW", "SISTER", "BROTHER",
                    "GRANDMA", "DAUGHTER"]),
        ("Office", ["PEN", "MEMO", "DESK", "PAPER", "STAMP", "FOLDER", "STAPLER", "MEETING",
                    "CALENDAR", "ENVELOPE"]),
        ("Magic", ["WAND", "CAPE", "CARDS", "TRICK", "SPELL", "POTION", "WIZARD", "MAGICIAN",
                   "CAULDRON", "ILLUSION"]),
        ("Knights", ["SIR", "LANCE", "JOUST", "QUEST", "SWORD", "SHIELD", "ARMOUR", "HELMET",
                     "SQUIRE", "CHIVALRY"]),
        ("Desserts", ["PIE", "TART", "CAKE", "JELLY", "MOUSSE", "TRIFLE", "SUNDAE", "PUDDING",
                      "CUSTARD", "CRUMBLE"]),
        ("Halloween", ["BAT", "MASK", "GHOST", "BROOM", "WITCH", "SPIDER", "MONSTER",
                       "PUMPKIN", "COSTUME", "SKELETON"]),
        ("Olympics", ["GOLD", "MEDAL", "TORCH", "RELAY", "PODIUM", "SPRINT", "DISCUS",
                      "JAVELIN", "HURDLES", "MARATHON"]),
        ("Trains", ["RAIL", "TRACK", "STEAM", "ENGINE", "TICKET", "TUNNEL", "SIGNAL",
                    "STATION", "WHISTLE", "PLATFORM"]),
        ("Islands", ["BALI", "FIJI", "JAVA", "CRETE", "MALTA", "SICILY", "HAWAII", "TAHITI",
                     "JAMAICA", "TASMANIA"]),
        ("Mountains", ["PEAK", "ALPS", "ETNA", "FUJI", "ANDES", "RIDGE", "SUMMIT", "EVEREST",
                       "OLYMPUS", "VESUVIUS"]),
        ("Greek Gods", ["ZEUS", "HERA", "ARES", "HADES", "APOLLO", "ATHENA", "HERMES",
                        "ARTEMIS", "DEMETER", "POSEIDON"]),
        ("Birthday", ["CAKE", "CARD", "GIFT", "PARTY", "GAMES", "CANDLE", "BALLOON", "PRESENT",
                      "BUNTING", "STREAMER"]),
        ("Cats", ["FUR", "PAW", "PURR", "MANX", "TABBY", "KITTEN", "CATNIP", "SIAMESE",
                  "PERSIAN", "WHISKERS"]),
        ("Books", ["PAGE", "PLOT", "STORY", "NOVEL", "COVER", "AUTHOR", "POETRY", "CHAPTER",
                   "LIBRARY", "BOOKMARK"]),
    ]),
]

NAME_RE = re.compile(r"[A-Z][a-z]*( [A-Z][a-z]*)*")
WORD_RE = re.compile(r"[A-Z]+")


def problems():
    """Yields one message per broken rule."""
    seen_names = {}
    for k, (random_name, themes) in enumerate(LIBRARIES, 1):
        lib = f"LIB{k}"
        if len(themes) != THEMES_PER_LIBRARY:
            yield f"{lib}: {len(themes)} themes, want {THEMES_PER_LIBRARY}"
        names = [random_name] + [name for name, _ in themes]
        for name in names:
            if not NAME_RE.fullmatch(name) or len(name) > MAX_NAME:
                yield f"{lib}: name {name!r} is not Title Case ASCII of at most {MAX_NAME}"
            key = name.lower()
            if key in seen_names:
                yield f"{lib}: name {name!r} already used in {seen_names[key]}"
            seen_names[key] = lib
        for name, words in themes:
            where = f"{lib} {name}"
            if len(words) != WORDS_PER_THEME:
                yield f"{where}: {len(words)} words, want {WORDS_PER_THEME}"
            if len(set(words)) != len(words):
                yield f"{where}: a word appears twice"
            for w in words:
                if not WORD_RE.fullmatch(w) or not MIN_WORD <= len(w) <= MAX_WORD:
                    yield f"{where}: {w!r} is not {MIN_WORD}-{MAX_WORD} letters A-Z"
                if w == w[::-1]:
                    # Reads the same both ways, so two answers would be right.
                    yield f"{where}: {w} is a palindrome"
            # A word hidden inside another (either way round) would show twice in the grid.
            for a in words:
                for b in words:
                    if a != b and (a in b or a[::-1] in b):
                        yield f"{where}: {a} can be found inside {b}"


def write_file(path, lines):
    with open(path, "wb") as f:
        f.write(b"".join(line.encode("ascii") + b"\r\n" for line in lines))


def main():
    found = list(problems())
    if found:
        for p in found:
            print(f"make_themes: {p}", file=sys.stderr)
        return 1
    content = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for k, (random_name, themes) in enumerate(LIBRARIES, 1):
        write_file(os.path.join(content, f"LIB{k}.DAT"),
                   [random_name] + [name for name, _ in themes])
        for number, (_, words) in enumerate(themes, 2):
            write_file(os.path.join(content, f"LIB{k}.{number:03d}"), words)
    print(f"make_themes: wrote {len(LIBRARIES)} libraries to {content}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
