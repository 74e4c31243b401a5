// The files the sysop's tools share with the door: DOS text lines ended by CR LF, names matched
// without regard to case, and whole files replaced atomically.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A file that cannot be found, read or written; the message names the file as found (or as
// given when there is none).
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One line of a text file: its text and the line end it had ("\r\n", "\n" or "" for a last line
// without one), so an unchanged line is written back byte for byte.
struct DosLine {
  std::string Text;
  std::string End;
};

// The name of an existing file, each component matched without regard to case (an exact match
// first, else the first match in name order); the rest as given where nothing matches.
std::string ResolveName(std::string_view path);

// The whole file's lines; a missing or unreadable file raises ToolError.
std::vector<DosLine> ReadDosLines(const std::string& path);
// The lines joined with their ends.
std::string JoinDosLines(const std::vector<DosLine>& lines);

// Replaces the file whole: written beside it as a temporary file, flushed and renamed over it,
// keeping an existing file's permissions, group and (where allowed) owner. A symbolic link stays
// and the file it leads to is replaced. Raises ToolError naming the file.
void ReplaceFile(const std::string& path, std::string_view bytes);

// a to z in capitals, as DOS upper-cases names.
std::string UpperAscii(std::string_view text);
// Blanks removed at both ends.
std::string TrimBlanks(std::string_view text);
