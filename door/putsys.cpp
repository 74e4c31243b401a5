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

// Every line the BBS wrote goes back in its place: a file longer than the table gets the table's
// lines and then its own, as they were read.
size_t LinesToWrite(const DropFileFormat& format) {
  if (Caller.DropLinesInFile > format.LinesRead) return Caller.DropLinesInFile;
  return format.LinesWritten ? format.LinesWritten(format) : format.LinesRead;
}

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
  WriteDropLines(WrittenLines(format->Table, format->Type, LinesToWrite(*format)),
                 format->WriteLocation);
}
