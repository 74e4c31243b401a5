// Writing the drop file back for the BBS, which reads the caller's time and totals from it when
// the door ends: one look-up in the table of formats.
#include "door/putsys.hpp"

#include <cstdint>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/dropfmt.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t UnusedType = 5;  // no reader sets it: there is nothing to write

}  // namespace

void WriteDropFileBack() {
  const DropFileFormat* format = FormatOfType(Caller.DropFileType);
  if (format == nullptr) {
    if (Caller.DropFileType == UnusedType) return;
    ShowErrorScreen("Error writing System File!!");
    DelaySeconds(4);
    return;
  }
  if (!format->WrittenBack) return;
  if (format->WriteRecord != nullptr) return format->WriteRecord(format->WriteLocation);
  const size_t count = format->LinesWritten ? format->LinesWritten(*format) : format->LinesRead;
  WriteDropLines(WrittenLines(format->Table, format->Type, count), format->WriteLocation);
}
