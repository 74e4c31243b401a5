#include "support/port.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/signals.hpp"
#include "support/telnet.hpp"
#include "support/utf8.hpp"

namespace {

// Beyond this the caller's bytes wait in the kernel; while the door's output is held they are
// read on all the same (so that the XON behind them arrives), and what does not fit is lost.
constexpr size_t MaxBuffered = 64 * 1024;
// The door's output waits for the next wait of the door, so that a screen goes out in one write;
// a queue past this (more than a screen of coloured text) goes out at once.
constexpr size_t QueueLimit = 16 * 1024;
constexpr int SendPollMs = 1000;  // how often a blocked send looks at the carrier
// A host on a pty may stop reading the moment the door exits: it gets this long to read the last
// bytes, since a pty reports nothing of what is still unread.
constexpr int64_t LingerAfterLastByteNs = 500'000'000;
constexpr int64_t DrainStillForNs = 5'000'000'000;  // a serial queue this still is held
constexpr int DrainPollMs = 100;

// What PortOpen changed on one descriptor, so that PortClose can give it back.
struct LineState {
  int Fd = -1;
  bool IsTty = false;
  bool IsSocket = false;
  termios Saved{};
  int SavedFlags = 0;
};

struct Port {
  bool Active = false;
  bool OwnsFd = false;  // opened by us from a path: closed by PortClose
  LineState In, Out;    // the same descriptor but for stdin/stdout
  bool HasModemLines = false;
  bool HungUp = false;             // end of file, EIO, EPIPE or POLLHUP seen
  bool DropUndeliverable = false;  // sends take what the line accepts now and never wait
  bool SentAny = false;
  bool ModesGivenBack = false;  // the close has put the BBS's modes back already
  int64_t LastSentNs = 0;       // on the clock source's monotonic count
  std::deque<uint8_t> Received;
  std::string Queued;     // the door's output as the line carries it, not yet written
  size_t QueuedSent = 0;  // of which the line has taken this much
};

Port ThePort;

// The line as the BBS left it, held across an idle re-open so that only the end of the run gives
// it back; the caller's bytes already received are kept too.
struct KeptLine {
  bool Valid = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  LineState In, Out;
  std::deque<uint8_t> Received;
};

KeptLine TheKeptLine;

SendWaitHandler TheSendWatch = nullptr;
void (*TheStallStart)() = nullptr;  // what runs when a send begins to wait
bool InSendWatch = false;

struct CarrierEvent {
  CarrierLostHandler Handler = nullptr;
  bool Enabled = false;
  bool Pending = false;
  bool Ran = false;  // the handler ends the run: it is never entered a second time
};

CarrierEvent TheEvent;

void RaiseCarrierLost() {
  TheEvent.Pending = true;
}

bool SameFd(const Port& p) {
  return p.In.Fd == p.Out.Fd;
}

// Raw mode for the caller's bytes; speed and framing stay as the BBS left them.
void MakeRaw(termios& t, int16_t flow) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  if (flow & 1) t.c_iflag |= IXON | IXOFF;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  t.c_cflag &= ~HUPCL;  // closing must never hang up the caller
  if (flow & 2)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void TakeLine(LineState& line, int fd, int16_t flow) {
  line.Fd = fd;
  line.SavedFlags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, line.SavedFlags | O_NONBLOCK);
  struct stat st;
  line.IsSocket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  // The door sends a screen at a time: Nagle's wait for the caller's delayed ACK would only hold
  // the next screen back. Refused quietly where the socket is not TCP.
  const int on = 1;
  if (line.IsSocket) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  line.IsTty = tcgetattr(fd, &line.Saved) == 0;
  if (!line.IsTty) return;
  termios raw = line.Saved;
  MakeRaw(raw, flow);
  tcsetattr(fd, TCSANOW, &raw);
}

void GiveBackLine(LineState& line, bool keepHupclOff) {
  if (line.Fd < 0) return;
  if (line.IsTty) {
    termios t = line.Saved;
    if (keepHupclOff) t.c_cflag &= ~HUPCL;
    tcsetattr(line.Fd, TCSANOW, &t);
  }
  fcntl(line.Fd, F_SETFL, line.SavedFlags);
}

// The file a descriptor is open on, to know the same line again at a re-open.
bool Identify(int fd, dev_t& device, ino_t& inode) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  device = st.st_dev, inode = st.st_ino;
  return true;
}

// Puts the settings found before the first open back in place of those just read (raw ones).
void TakeKeptLine(Port& p) {
  KeptLine& k = TheKeptLine;
  dev_t device = 0;
  ino_t inode = 0;
  if (k.Valid && Identify(p.In.Fd, device, inode) && device == k.Device && inode == k.Inode) {
    p.In.Saved = k.In.Saved, p.In.SavedFlags = k.In.SavedFlags;
    if (!SameFd(p)) p.Out.Saved = k.Out.Saved, p.Out.SavedFlags = k.Out.SavedFlags;
    p.Received = std::move(k.Received);
  }
  k = KeptLine{};
}

void RaiseModemLines(Port& p) {
  int lines = 0;
  p.HasModemLines = p.In.IsTty && ioctl(p.In.Fd, TIOCMGET, &lines) == 0;
  if (!p.HasModemLines) return;
  int raise = TIOCM_DTR | TIOCM_RTS;
  ioctl(p.In.Fd, TIOCMBIS, &raise);
}

[[noreturn]] void DeviceError(const std::string& device) {
  throw DoorError(ErrorCode::DeviceUnavailable, 0, device);
}

// "fd:N" names a descriptor the BBS left open; anything else is a device path.
int OpenDevice(const std::string& name, bool& owns) {
  if (name.rfind("fd:", 0) == 0) {
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(name.c_str() + 3, &end, 10);
    bool number = end != name.c_str() + 3 && *end == '\0' && errno == 0 && n >= 0 && n < 65536;
    if (!number || fcntl(int(n), F_GETFL) < 0) DeviceError(name);
    owns = false;
    return int(n);
  }
  int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) DeviceError(name);
  owns = true;
  return fd;
}

std::map<int16_t, std::string> NamedDevices;  // by PortNameDevice

std::string DeviceName(int16_t port) {
  auto named = NamedDevices.find(port);
  if (named != NamedDevices.end()) return named->second;
  std::string var = "TARNLX_COM" + std::to_string(port);
  const char* value = std::getenv(var.c_str());
  if (value && *value) return value;
  return "/dev/ttyS" + std::to_string(port - 1);
}

// The line's coding, kept with the line across a re-open.
struct LineCode {
  bool TelnetOn = false, Utf8On = false;
  TelnetState Telnet;
  Utf8Decoder Utf8;
  std::string Replies;  // telnet answers the line has not taken yet
};

LineCode TheCode;
constexpr size_t MaxReplies = 4096;  // answers waiting beyond this are not given

bool NothingQueued(const Port& p) {
  return p.QueuedSent == p.Queued.size();
}

// Telnet answers go out at once as far as the line takes them, when no output of the door's is
// on its way (an answer written inside it would cut it); the rest goes with the next output.
void SendReplies(Port& p) {
  std::string& r = TheCode.Replies;
  if (!NothingQueued(p)) return;
  while (!r.empty()) {
    ssize_t n = write(p.Out.Fd, r.data(), r.size());
    if (n > 0)
      r.erase(0, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

// Received bytes as the door reads them.
void Receive(Port& p, std::string_view bytes) {
  LineCode& k = TheCode;
  std::string data, cp437;
  size_t answered = k.Replies.size();
  if (k.TelnetOn) TelnetFilterInput(k.Telnet, bytes, data, k.Replies), bytes = data;
  if (k.Replies.size() > MaxReplies) k.Replies.resize(answered);  // a caller who never reads
  if (k.Utf8On) Cp437FromUtf8(k.Utf8, bytes, cp437), bytes = cp437;
  size_t room = MaxBuffered - std::min(MaxBuffered, p.Received.size());
  p.Received.insert(p.Received.end(), bytes.begin(), bytes.begin() + std::min(room, bytes.size()));
  SendReplies(p);
}

// The door's bytes as the line carries them.
std::string Encode(std::string_view bytes) {
  const LineCode& k = TheCode;
  std::string text = k.Utf8On ? Utf8FromCp437(bytes) : std::string(bytes);
  return k.TelnetOn ? TelnetEscapeOutput(text) : text;
}

// Reads whatever has arrived into the buffer; never waits. A full buffer leaves the rest in the
// kernel, unless `whileHeld`: then everything is read, and what the buffer cannot take is lost.
void Pump(Port& p, bool whileHeld = false) {
  uint8_t buf[4096];
  while (!p.HungUp && (whileHeld || p.Received.size() < MaxBuffered)) {
    // Only what the buffer has room for, so that the kernel keeps the rest.
    size_t want = whileHeld ? sizeof buf : std::min(sizeof buf, MaxBuffered - p.Received.size());
    ssize_t n = read(p.In.Fd, buf, want);
    if (n > 0) {
      Receive(p, std::string_view(reinterpret_cast<char*>(buf), size_t(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) p.HungUp = true;
    return;
  }
}

bool LineDropped(Port& p) {
  if (p.HungUp || SignalHangupSeen()) return true;
  // A socket's caller who closed or shut down the connection shows as POLLRDHUP.
  const short gone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  pollfd fds[2] = {{p.In.Fd, short(p.In.IsSocket ? POLLRDHUP : 0), 0},
                   {p.Out.Fd, short(p.Out.IsSocket ? POLLRDHUP : 0), 0}};
  if (poll(fds, SameFd(p) ? 1 : 2, 0) > 0 && ((fds[0].revents | fds[1].revents) & gone))
    p.HungUp = true;
  int lines = 0;
  if (!p.HungUp && p.HasModemLines && ioctl(p.In.Fd, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CAR))
    return true;
  return p.HungUp;
}

// Gives the line its modes back as they were before the run took it (once).
void GiveBackModes(Port& p) {
  if (!p.Active || p.ModesGivenBack) return;
  // Out first: when stdin and stdout are one terminal, In holds the settings from before.
  if (!SameFd(p)) GiveBackLine(p.Out, false);
  GiveBackLine(p.In, p.OwnsFd);
  p.ModesGivenBack = true;
}

// Gives the line back as it was before the run took it, and closes what PortOpen opened.
void CloseLine(Port& p) {
  GiveBackModes(p);
  if (p.Active && p.OwnsFd) close(p.In.Fd);
  p = Port{};
}

// A line kept raw for a re-open that never came: its descriptor is still there only when it was
// the BBS's own.
void GiveBackKeptLine() {
  KeptLine& k = TheKeptLine;
  if (k.Valid && k.In.Fd >= 0 && fcntl(k.In.Fd, F_GETFL) >= 0) {
    if (k.Out.Fd != k.In.Fd) GiveBackLine(k.Out, false);
    GiveBackLine(k.In, false);
  }
  k = KeptLine{};
}

// A serial line: waits while its output queue drains, then tcdrain. A queue held by the caller's
// XOFF does not move, and is left after a few seconds.
void DrainSerial(Port& p) {
  int queued = 0, last = -1;
  int64_t movedAt = MonotonicNs();
  while (ioctl(p.Out.Fd, TIOCOUTQ, &queued) == 0 && queued > 0 && !LineDropped(p)) {
    if (queued != last) {
      last = queued, movedAt = MonotonicNs();
    } else if (MonotonicNs() - movedAt > DrainStillForNs) {
      return;
    }
    pollfd wake{SignalWakeFd(), POLLIN, 0};
    ClockPoll(&wake, wake.fd >= 0 ? 1 : 0, DrainPollMs);
  }
  if (queued == 0 && !LineDropped(p)) tcdrain(p.Out.Fd);
}

// Anything but a serial line: stays until LingerAfterLastByte has passed since the last byte, or
// the caller is gone.
void LingerAfterOutput(Port& p) {
  const int64_t until = p.LastSentNs + LingerAfterLastByteNs;
  while (!LineDropped(p)) {
    int64_t left = (until - MonotonicNs() + 999999) / 1000000;
    if (left <= 0) return;
    pollfd fds[2] = {{p.Out.Fd, 0, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (ClockPoll(fds, fds[1].fd >= 0 ? 2 : 1, int(left)) > 0 &&
        (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
      p.HungUp = true;
  }
}

// Gives the other end time to take the last output before the door lets go of the line.
void FinishOutput(Port& p) {
  if (!p.SentAny || LineDropped(p)) return;
  if (p.HasModemLines) {
    if (!p.DropUndeliverable) DrainSerial(p);
  } else {
    LingerAfterOutput(p);
  }
}

// Runs the door's watch for a send that waits; never from inside itself.
void WatchSendWait(int64_t stalledSince) {
  if (!TheSendWatch || InSendWatch) return;
  struct Guard {
    Guard() { InSendWatch = true; }
    ~Guard() { InSendWatch = false; }
  } guard;
  TheSendWatch(int32_t((TickCount() - stalledSince) * 10 / 182));
}

// Waits until the output descriptor takes more bytes, reading the caller's bytes meanwhile: an
// XON can only arrive when the bytes typed before it are taken. False when the carrier went.
bool WaitWritable(Port& p) {
  const short gone = POLLHUP | POLLERR | POLLNVAL;
  pollfd fds[3] = {{p.Out.Fd, POLLOUT, 0}, {p.In.Fd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  int n = ClockPoll(fds, fds[2].fd >= 0 ? 3 : 2, SendPollMs);
  if (n > 0 && ((fds[0].revents | fds[1].revents) & gone)) p.HungUp = true;
  if (n > 0 && (fds[1].revents & POLLIN)) Pump(p, true);
  return !LineDropped(p);
}

// One write of what is queued, as far as the line takes it: the count, or -1 with errno set.
ssize_t WriteQueued(Port& p) {
  const char* from = p.Queued.data() + p.QueuedSent;
  size_t left = p.Queued.size() - p.QueuedSent;
  // A socket whose caller is gone fails with EPIPE, never a SIGPIPE that would end the door.
  return p.Out.IsSocket ? send(p.Out.Fd, from, left, MSG_NOSIGNAL) : write(p.Out.Fd, from, left);
}

// Telnet answers that came meanwhile go with the queue: ahead of it when none of it is written
// yet, else after it.
void QueueReplies(Port& p) {
  std::string& r = TheCode.Replies;
  if (r.empty()) return;
  if (p.QueuedSent == 0)
    p.Queued.insert(0, r);
  else
    p.Queued += r;
  r.clear();
}

// Sends what is queued, in as few writes as the line takes, waiting for the line (with the door's
// watches) while it takes nothing; stops when the carrier is lost. A watch may send its own last
// words from inside the wait: they take what the line accepts then, and never wait.
void SendQueued(Port& p) {
  QueueReplies(p);
  int64_t stalledSince = -1;  // tick of the first wait since the line last took a byte
  bool held = false;          // the line took nothing, and what it did not take is dropped
  while (!NothingQueued(p) || !TheCode.Replies.empty()) {
    if (NothingQueued(p)) QueueReplies(p);
    if (p.HungUp || SignalHangupSeen()) break;
    ssize_t n = WriteQueued(p);
    if (n > 0) {
      p.QueuedSent += size_t(n);
      stalledSince = -1;
      p.SentAny = true, p.LastSentNs = MonotonicNs();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      held = p.DropUndeliverable;
      if (held) break;
      if (stalledSince < 0) {
        stalledSince = TickCount();
        if (TheStallStart) TheStallStart();  // the sysop sees what the held line waits to take
      }
      if (!WaitWritable(p)) break;
      WatchSendWait(stalledSince);
    } else {
      p.HungUp = true;  // EPIPE, EIO and the like: the caller is gone
    }
  }
  bool undelivered = !NothingQueued(p);
  p.Queued.clear(), p.QueuedSent = 0;
  if (undelivered && !held) RaiseCarrierLost();
}

}  // namespace

void PortOpen(int16_t port, int16_t& word, int16_t /*dataBits*/, int16_t /*parity*/,
              int32_t /*speed*/, int16_t flow, int16_t fossil) {
  if (ThePort.Active) SendQueued(ThePort);
  CloseLine(ThePort);
  if (port == 0) {
    GiveBackKeptLine();
    return;
  }
  SignalsInstall();
  Port& p = ThePort;
  if (fossil == 1) {
    bool open = fcntl(0, F_GETFL) >= 0 && fcntl(1, F_GETFL) >= 0;
    word = open ? FossilSignature : 0;
    if (!open) return;
    TakeLine(p.In, 0, flow);
    TakeLine(p.Out, 1, flow);
    p.OwnsFd = false;
  } else {
    if (port < 1 || port > 15) DeviceError("COM" + std::to_string(port));
    int fd = OpenDevice(DeviceName(port), p.OwnsFd);
    TakeLine(p.In, fd, flow);
    p.Out = p.In;
  }
  TakeKeptLine(p);
  RaiseModemLines(p);
  p.Active = true;
}

void PortNameDevice(int16_t port, std::string_view device) {
  if (device.empty())
    NamedDevices.erase(port);
  else
    NamedDevices[port] = std::string(device);
}

void PortClose(void (*afterGiveBack)()) {
  Port& p = ThePort;
  if (p.Active) SendQueued(p);
  GiveBackModes(p);
  GiveBackKeptLine();
  if (afterGiveBack) afterGiveBack();
  if (p.Active) FinishOutput(p);
  CloseLine(p);
  TheCode = LineCode{};
}

void PortCloseForReopen() {
  Port& p = ThePort;
  if (!p.Active) return;
  SendQueued(p);
  KeptLine& k = TheKeptLine;
  k = KeptLine{};
  k.Valid = Identify(p.In.Fd, k.Device, k.Inode);
  k.In = p.In, k.Out = p.Out;
  k.Received = std::move(p.Received);
  if (p.OwnsFd) {
    close(p.In.Fd);  // HUPCL is off: the close keeps the modem's call
    k.In.Fd = k.Out.Fd = -1;
  }
  p = Port{};
}

void PortPurgeInput() {
  if (!ThePort.Active) return;
  Pump(ThePort);
  ThePort.Received.clear();
  if (ThePort.In.IsTty) tcflush(ThePort.In.Fd, TCIFLUSH);
}

int16_t PortCharReady() {
  Port& p = ThePort;
  if (!p.Active) return 0;
  Pump(p);
  if (LineDropped(p)) {
    RaiseCarrierLost();
    return 0;
  }
  return p.Received.empty() ? 0 : 1;
}

int16_t PortReadChar() {
  Port& p = ThePort;
  if (!p.Active) return 0;
  if (p.Received.empty()) Pump(p);
  if (p.Received.empty()) return 0;
  uint8_t b = p.Received.front();
  p.Received.pop_front();
  return b;
}

void PortSendString(std::string_view door) {
  Port& p = ThePort;
  if (!p.Active) return;
  if (p.HungUp || SignalHangupSeen()) {
    RaiseCarrierLost();  // nothing more reaches a caller who is gone
    return;
  }
  p.Queued += Encode(door);
  if (p.Queued.size() - p.QueuedSent > QueueLimit) SendQueued(p);
}

void PortFlushOutput() {
  if (ThePort.Active) SendQueued(ThePort);
}

void PortSetStallStartHandler(void (*handler)()) {
  TheStallStart = handler;
}

void PortSetSendWaitHandler(SendWaitHandler handler) {
  TheSendWatch = handler;
}

void PortDropUndeliverable() {
  ThePort.DropUndeliverable = true;
}

int16_t PortCarrierLost() {
  Port& p = ThePort;
  if (!p.Active) return 0;
  Pump(p);  // a socket tells its end only by a read of 0
  if (!LineDropped(p)) return 0;
  RaiseCarrierLost();
  return 1;
}

void PortSetCarrierHandler(CarrierLostHandler handler) {
  TheEvent = CarrierEvent{};
  TheEvent.Handler = handler;
}

void PortEnableCarrierEvent(bool enable) {
  TheEvent.Enabled = enable;
}

bool PortCarrierEventPending() {
  return TheEvent.Pending;
}

void PortRunCarrierEvent() {
  CarrierEvent& e = TheEvent;
  if (!e.Pending || !e.Enabled || !e.Handler || e.Ran) return;
  e.Ran = true;
  e.Handler();
}

int PortInputFd() {
  const Port& p = ThePort;
  return p.Active && !p.HungUp ? p.In.Fd : -1;
}

int PortOutputFd() {
  const Port& p = ThePort;
  return p.Active && !p.HungUp && !SameFd(p) ? p.Out.Fd : -1;
}

bool PortCarrierSeenOnlyByLooking() {
  return ThePort.Active && ThePort.HasModemLines;
}

bool PortInputBuffered() {
  return ThePort.Active && !ThePort.Received.empty();
}

void PortSetTelnet(bool on) {
  if (on != TheCode.TelnetOn) TheCode.Telnet = TelnetState{};
  TheCode.TelnetOn = on;
}

void PortSetUtf8(bool on) {
  if (on != TheCode.Utf8On) TheCode.Utf8 = Utf8Decoder{};
  TheCode.Utf8On = on;
}
