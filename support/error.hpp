// The two ways a run unwinds to main: an error for the door's error trap, and the end of a run.
#pragma once

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>

// The DOS-style error codes the door logs, each with its text in ErrorTexts.
enum class ErrorCode : int16_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  DivisionByZero = 11,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  Internal = 51,  // a fault of the program itself: no text of its own ("Undefined error")
  BadFileNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  InputPastEnd = 62,
  BadRecordNumber = 63,
  BadFileName = 64,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

struct ErrorCodeText {
  ErrorCode Code;
  const char* Text;
};

// The text the sysop's screen shows for each code; a code not here is "Undefined error".
inline constexpr ErrorCodeText ErrorTexts[] = {
    {ErrorCode::IllegalFunctionCall, "Illegal Function Call"},
    {ErrorCode::Overflow, "Overflow"},
    {ErrorCode::OutOfMemory, "Out of Memory"},
    {ErrorCode::SubscriptOutOfRange, "Subscript out of range"},
    {ErrorCode::DivisionByZero, "Division by Zero"},
    {ErrorCode::TypeMismatch, "Type Mismatch"},
    {ErrorCode::OutOfStringSpace, "Out of String Space"},
    {ErrorCode::DeviceTimeout, "Device Timeout"},
    {ErrorCode::BadFileNumber, "Bad File Number"},
    {ErrorCode::FileNotFound, "File not found"},
    {ErrorCode::BadFileMode, "Bad File Mode"},
    {ErrorCode::FileAlreadyOpen, "File already OPEN"},
    {ErrorCode::DeviceIoError, "Device I/O Error"},
    {ErrorCode::FileAlreadyExists, "File Already Exists"},
    {ErrorCode::DiskFull, "Disk Full"},
    {ErrorCode::InputPastEnd, "Input Past End"},
    {ErrorCode::BadRecordNumber, "Bad record number"},
    {ErrorCode::BadFileName, "Bad file name"},
    {ErrorCode::DeviceUnavailable, "Device unavailable"},
    {ErrorCode::PermissionDenied, "Permission denied"},
    {ErrorCode::PathFileAccessError, "Path/File access error"},
    {ErrorCode::PathNotFound, "Path not found"},
};

// The code as ATRIUM.ERR and the reports write it.
inline int CodeNumber(ErrorCode code) {
  return int(code);
}

// The text of an error code ("File not found" for 53, ...).
inline std::string ErrorText(ErrorCode code) {
  for (const ErrorCodeText& e : ErrorTexts)
    if (e.Code == code) return e.Text;
  return "Undefined error";
}

// The code's text as words inside a line: "file not found".
inline std::string ErrorWords(ErrorCode code) {
  std::string text = ErrorText(code);
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Where an error is: "TARNLX.CFG", "DOOR32.SYS:2", or nothing.
inline std::string ErrorPlace(const std::string& subject, int line) {
  return subject.empty() || line <= 0 ? subject : subject + ":" + std::to_string(line);
}

// What is wrong as people read it: "TARNLX.CFG: fewer than 4 lines", "DOOR32.SYS:2: handle ...",
// "LIB1.dat: file not found" (the code's words where there is no reason).
inline std::string ErrorMessage(ErrorCode code, const std::string& subject,
                                const std::string& reason, int line) {
  std::string place = ErrorPlace(subject, line);
  std::string why = reason.empty() ? ErrorWords(code) : reason;
  return place.empty() ? why : place + ": " + why;
}

// An error the door layer does not handle itself: it carries the error code and the location
// code of the place that raised it, and unwinds to the error trap, which logs it and ends the
// run. Subject names the file or setting at fault (empty when there is none), Line the file's
// line at fault (0 when none is), and Reason what is wrong where the code's text says too little
// (empty: the code's text says it). SystemError is the errno of a file operation whose Reason is
// the system's wording of it: the door's screens and report give the code's text instead, as
// they always have; the sysop programs print the system's words.
struct DoorError : std::runtime_error {
  ErrorCode Code;
  int16_t Location;
  std::string Subject;
  std::string Reason;
  int Line;
  int SystemError = 0;
  DoorError(ErrorCode code, int16_t location, const std::string& subject,
            const std::string& reason = "", int line = 0)
      : std::runtime_error(ErrorMessage(code, subject, reason, line)),
        Code(code),
        Location(location),
        Subject(subject),
        Reason(reason),
        Line(line) {}
};

// The reason the door's own screens and report give for an error: its words, or none where the
// code's text stands for the system's.
inline std::string DoorReason(const DoorError& error) {
  return error.SystemError != 0 ? std::string() : error.Reason;
}

// Thrown by DoorExit and ErrorTrap once their work is done: it unwinds to main, so files are
// closed and the terminal restored, and the program ends with exit code 0.
struct RunEnded {};
