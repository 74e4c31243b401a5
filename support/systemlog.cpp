/*
 * Sends error lines to syslog, with control bytes put in caret form first.
 */
#include "support/systemlog.hpp"

#include <syslog.h>

#include "support/files.hpp"

namespace {

// Must outlive the logging: openlog keeps the pointer, not a copy.
constexpr const char* LogIdentity = "tarnlx";

}  // namespace

std::string LogLineText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so bytes from 0x80 up never test as below 0x20.
    unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) {
      shown += '^';
      shown += char(byte ^ 0x40);  // ESC 0x1b is ^[, DEL 0x7f is ^?
    } else {
      shown += ch;
    }
  }
  return shown;
}

void SystemLogError(std::string_view line) {
  static bool opened = false;
  if (!opened) openlog(LogIdentity, LOG_PID, LOG_USER);
  opened = true;
  // Passed as an argument, so a % in the text stays literal.
  syslog(LOG_ERR, "%s", BoundedLine(LogLineText(line)).c_str());
}
