#include "door/options.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

// The words of the command line, upper-cased: DOS hands a program its line in capitals.
std::vector<std::string> Words(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    for (size_t at = arg.find_first_not_of(" \t"); at != std::string::npos;) {
      size_t end = std::min(arg.find_first_of(" \t", at), arg.size());
      words.push_back(UpperCase(arg.substr(at, end - at)));
      at = arg.find_first_not_of(" \t", end);
    }
  }
  return words;
}

void ReplaceFirst(std::string& text, const std::string& token, const char* variable) {
  size_t at = text.find(token);
  if (at == std::string::npos) return;
  const char* value = std::getenv(variable);
  text.replace(at, token.size(), value ? value : "");
}

}  // namespace

DoorOptions ReadDoorOptions(int argc, const char* const* argv) {
  std::vector<std::string> words = Words(argc, argv);
  DoorOptions o;
  // RESET is the whole line after its leading blanks, not a word among others.
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + UpperCase(argv[i]);
  o.Reset = Trim(line) == "RESET" && !line.ends_with(' ');
  if (words.empty()) return o;
  o.ConfigurationName = words[0];
  // "tarnlx LOCAL" has no configuration file to name: LOCAL as the first word is local too.
  o.Local = words[0] == "LOCAL";
  bool irqSeen = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    o.Local |= w == "LOCAL";
    o.Fossil |= w == "/FD";
    o.Telnet |= w == "/TELNET";
    o.Utf8 |= w == "/UTF8";
    o.Detect |= w == "/DETECT";
    o.IrqFromEnvironment |= w == "%IRQ%";
    // The first "/5" or "/12": the IRQ is the number of the two characters after the "/".
    if (!irqSeen && w.size() > 1 && w[0] == '/' && std::isdigit(uint8_t(w[1]))) {
      o.Irq = NumberValue16(w.substr(1, 2));
      irqSeen = true;
    }
  }
  if (o.IrqFromEnvironment) {
    const char* irq = std::getenv("IRQ");
    o.Irq = NumberValue16(irq ? irq : "");
  }
  return o;
}

Configuration ReadConfiguration(const std::string& name) {
  Configuration config;
  config.Name = name;
  config.Lines = ReadTextLines(name, ConfigurationLocation, 0, false, FileKind::Configuration);
  if (config.Lines.size() < 4)
    throw DoorError(ErrorCode::InputPastEnd, ConfigurationLocation, name, "fewer than 4 lines");
  config.DropFilePath = UpperCase(Trim(config.Lines[0]));
  ReplaceFirst(config.DropFilePath, "%PCBDRIVE%", "PCBDRIVE");
  ReplaceFirst(config.DropFilePath, "%PCBDIR%", "PCBDIR");
  ReplaceFirst(config.DropFilePath, "%PCBNODE%", "PCBNODE");
  ReplaceFirst(config.DropFilePath, "%WCNODEID%", "WCNODEID");
  config.BbsName = Trim(config.Lines[1]);
  config.LibraryName = Trim(config.Lines[2]);
  return config;
}
