// The caller record: everything the door knows about the caller, the BBS and the run. There is
// one for the whole run (`Caller`); every routine reads and changes it directly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// Drop-file formats, as DropFileType holds them.
enum DropFormat : int16_t {
  DropNone = 0,
  DropPcboardSys = 1,
  DropUsersSys = 2,
  DropDoorSys = 3,
  DropCallInfoBbs = 4,
  DropDorInfoDef = 6,
  DropSfDoorsDat = 7,
  DropUserInfoDat = 8,
  DropGtUserBbs = 9,
  DropTriBbsSys = 10,
  DropDoor32Sys = 11,
};

// A drop-file value the door only carries from the reader to the writer of the same format.
struct PassValue {
  std::string Text;
  int32_t Number = 0;
  bool IsNumber = false;  // written back in number form, not as the text read
};

// Keyed by format and line (text files) or field offset (record files).
using PassThrough = std::map<std::pair<int16_t, int16_t>, PassValue>;

struct CallerRecord {
  // Program identity, set by the game.
  std::string ProgramTitle, ProgramName, ProgramVersion;

  // Configuration.
  std::string DropFilePath, BbsName, LibraryName;
  int16_t DropFileType = DropNone;

  // Line and port.
  int16_t ComPort = 0;
  std::string ComPortText;
  int16_t PortIrq = 0;
  int16_t UseFossil = 0;  // 1/0
  int16_t FossilStatus = 0;
  int16_t LocalMode = 0;  // 1/0
  std::string ConnectRate, LockedRate;
  int16_t NodeNumber = 0;
  int16_t ErrorCorrected = 0;
  // DOOR32.SYS lines 1 and 2: 0 local, 1 serial, 2 telnet; the descriptor of the caller's line.
  int16_t CommType = 0;
  std::string CommHandle;
  std::string PortDevice;  // the caller's line as the drop file names it ("fd:N"), else empty

  // Caller identity.
  std::string FullName, FirstName, LastName, Alias, City, HomePhone, DataPhone;
  std::string Password;  // carried for the write-back only: never shown, logged or checked
  std::string BirthDate;
  int16_t UserRecord = 0;
  int16_t IsSysop = 0;  // 1/0
  int32_t SecurityLevel = 0;
  std::string Comment;

  // Time, in whole minutes; a minute of the day is hours x 60 + minutes.
  int16_t MinutesLeft = 0, TimeAllowed = 0;
  std::string LogonTime;
  int16_t LogonMinute = 0, StartMinute = 0, CallMinutes = 0, DoorMinutes = 0;
  int16_t MinutesAdjust = 0, MinutesRemaining = 0;
  // The minutes left as the BBS gave them, where they were beyond what a run takes and so held.
  bool MinutesLeftHeld = false;
  int32_t HostMinutesLeft = 0;
  bool HostMinutesFromLine = false;  // HostMinutesLeft is the drop file's line, in its own range
  int32_t LastActivity = 0;          // second of the day of the caller's last key

  // Terminal and screen.
  int16_t AnsiGraphics = 0;  // -1/0
  int16_t AnsiTerminal = 0;  // -1/0
  std::string GraphicsText;
  int16_t PageLength = 0;
  int16_t LocalDisplay = 0;  // -1/0
  int16_t CursorRow = 1, CursorCol = 1;

  // Sysop toggles, -1/0.
  int16_t PrinterOn = 0, PageBell = 0, CallerAlarm = 0;
  std::string SysopNext;

  // Account values carried from the drop file to the writer.
  int16_t TimesOn = 0;
  std::string LastCallDate, LastCallTime, LastNewScanDate, ExpirationDate, ExpertMode, Protocol;
  std::string Conferences, ConferenceExited, EventTime;
  int32_t TotalUploads = 0, TotalDownloads = 0, TotalUploadK = 0, TotalDownloadK = 0;
  int32_t DailyDownloadK = 0, MaxDailyDownloadK = 0, FilesToday = 0;
  int16_t MaxDailyFiles = 0, DoorsOpened = 0, MessagesLeft = 0, TimeCredits = 0;
  int16_t DefaultColor = 0;
  int32_t DownloadBytesAllowed = 0;
  std::string LanguageExt, MainDir, GenDir;
  int16_t ElapsedTotal = 0;
  std::string SysopName, DropBbsName, BaudText;
  int16_t Parity = 0;
  std::string SecondsLeftText, ErrorCorrectionText;
  int32_t LogonSeconds = 0;
  std::string PcbDatPath, UsersFilePath;
  int16_t UsersSysVersion = 0;
  // The PCBoard records as read: the writers put back these bytes with only their fields changed.
  std::string PcboardSysBytes, UsersSysBytes, UsersRecordBytes;
  PassThrough Kept;
  // Each line of a text drop file as the BBS wrote it, and what the door would write for it at the
  // start of the run: a line whose text is the same at the end goes back as the BBS wrote it.
  std::map<std::pair<int16_t, int16_t>, std::string> LinesAsRead, TextAtStart;
  // How many lines the text drop file had (up to what its reader takes): all go back.
  size_t DropLinesInFile = 0;
};

extern CallerRecord Caller;

// The minutes left the writers give back to the BBS: MinutesRemaining, or where the BBS's own
// figure was held for the run, that figure less the minutes the run used.
int32_t MinutesLeftToWrite();

// Line ends and sequences are built from these.
inline const std::string CrLf = "\r\n";
inline const std::string EscChar = "\x1b";
inline const std::string SpaceChar = " ";
inline const std::string BackspaceChar = "\b";
