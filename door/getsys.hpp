// Reading the BBS's drop file into the caller record, as the table of formats says.
#pragma once

#include <set>

#include "door/dropfmt.hpp"
#include "door/options.hpp"

// Reads the drop file at DropFilePath as the format: the file read first beside it, the file
// (lines through the table, or the record), then the settle step.
void ReadDropFormat(const DropFileFormat& format, const DropContext& context);
// Reads the drop file at DropFilePath as the format its name gives; a name of none shows the
// sysop the names the door reads and ends the run.
void ReadNamedDropFile(const DropContext& context);
// Start-up's reading of the drop file: ReadNamedDropFile, then the host's figures held to what a
// run takes, and with the caller on stdin/stdout a remote run.
// Notes what the door would write for each line of the drop file now, at the end of the
// start-up: a line whose text is the same at the end of the run goes back as the BBS wrote it.
void NoteLinesAtStart();
void ReadDropFile(const Configuration& config, const DoorOptions& options,
                  const std::set<int>& inherited);
