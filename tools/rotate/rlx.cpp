// rlx: moves the door on to its next theme library once a day. Run in the game's directory from
// a BBS event, cron or a timer; it keeps its state in RLX.CFG and rewrites TARNLX.CFG.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

constexpr int16_t NoLocation = 0;  // rlx has no error trap: its errors are told, not logged
const char* const StateFile = "RLX.CFG";
const char* const ConfigFile = "TARNLX.CFG";

// The leading number of a text (blanks skipped, then digits), 0 when there is none; capped so
// no name or line can overflow it.
long LeadingNumber(const std::string& text, bool digitsOnly) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  long value = 0;
  size_t end = at;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end)
    value = std::min(value * 10 + (text[end] - '0'), 1000000000L);
  if (digitsOnly && end != text.size()) return 0;
  return value;
}

// The number a library's file name yields: the first three characters dropped, then five from
// the second on, so LIB4.DAT gives 4 and LIB12.DAT gives 1.
long NameNumber(std::string name) {
  name.erase(0, std::min<size_t>(3, name.size()));
  if (name.size() > 1) name.erase(1, 5);
  return LeadingNumber(name, false);
}

// The highest number the ordinary files "Lib*.dat" (any case) of the directory yield, 0 with none.
long LibraryCount() {
  std::vector<long> numbers;
  DIR* dir = opendir(".");
  if (dir == nullptr) RaiseFileError(errno, NoLocation, ".");
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    if (fnmatch("lib*.dat", entry->d_name, FNM_CASEFOLD) == 0 && stat(entry->d_name, &st) == 0 &&
        S_ISREG(st.st_mode))
      numbers.push_back(NameNumber(entry->d_name));
  }
  closedir(dir);
  // Directory order is no order on Linux: the last name in number order stands for the last found.
  std::sort(numbers.begin(), numbers.end());
  return numbers.empty() ? 0 : numbers.back();
}

// Today's date as MM/DD/YY, from the clock's MM-DD-YYYY.
std::string TodayText() {
  std::string date = DateText();
  return date.substr(0, 2) + "/" + date.substr(3, 2) + "/" + date.substr(8, 2);
}

// The first count lines of a file as the door reads them, whole; lines past its end read as
// empty unless required.
std::vector<std::string> ReadLines(const std::string& name, size_t count, bool required) {
  std::string file = ResolveDosName(name);
  std::vector<std::string> lines =
      ReadTextLines(file, NoLocation, count, false, FileKind::Configuration);
  if (required && lines.size() < count)
    throw DoorError(ErrorCode::InputPastEnd, NoLocation, file,
                    "line " + std::to_string(lines.size() + 1) + " is missing");
  lines.resize(count);
  return lines;
}

void WriteLines(const std::string& name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  WriteWholeFile(ResolveDosName(name), bytes, NoLocation);
}

// TARNLX.CFG's first four lines in capitals, the last that holds LIB naming the library.
std::vector<std::string> RotatedConfig(long library) {
  std::vector<std::string> lines = ReadLines(ConfigFile, 4, false);
  for (std::string& line : lines) line = UpperCase(line);
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].find("LIB") != std::string::npos) {
      lines[i] = "LIB" + std::to_string(library);
      break;
    }
  return lines;
}

void Rotate() {
  // A run killed while it wrote leaves its temporary files; the next run, rotating or not, sweeps.
  for (const char* file : {StateFile, ConfigFile}) RemoveStaleTemporaries(file);
  long count = LibraryCount();
  std::vector<std::string> state = ReadLines(StateFile, 2, true);
  std::string today = TodayText();
  if (state[1] == today) return;
  long next = LeadingNumber(state[0], true) + 1;
  if (next > count) next = 1;
  std::vector<std::string> config = RotatedConfig(next);
  for (const char* file : {ConfigFile, StateFile}) RefuseReadOnly(ResolveDosName(file), NoLocation);
  // TARNLX.CFG first: a run killed between the two writes has RLX.CFG as it was, so the next run
  // names the same library again, and no day's library is skipped or given twice.
  WriteLines(ConfigFile, config);
  WriteLines(StateFile, {std::to_string(next), today});
}

}  // namespace

int main() {
  // A BBS event or cron has no screen to clear; a sysop at a terminal sees what DOS showed.
  if (isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J\n", stdout);
  std::fflush(stdout);
  try {
    Rotate();
  } catch (const DoorError& error) {
    std::fprintf(stderr, "rlx: %s\n", error.what());
    return 1;
  }
  return 0;
}
