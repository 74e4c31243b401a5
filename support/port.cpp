#include "support/port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>

#include "support/error.hpp"
#include "support/signals.hpp"

namespace {

constexpr int16_t DeviceUnavailable = 68;
constexpr size_t MaxBuffered = 64 * 1024;  // beyond this, bytes wait in the kernel
constexpr int SendPollMs = 1000;           // how often a blocked send looks at the carrier

// What PortOpen changed on one descriptor, so that PortClose can give it back.
struct LineState {
  int Fd = -1;
  bool IsTty = false;
  termios Saved{};
  int SavedFlags = 0;
};

struct Port {
  bool Active = false;
  bool OwnsFd = false;  // opened by us from a path: closed by PortClose
  LineState In, Out;    // the same descriptor but for stdin/stdout
  bool HasModemLines = false;
  bool HungUp = false;  // end of file, EIO, EPIPE or POLLHUP seen
  std::deque<uint8_t> Received;
};

Port ThePort;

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

void RaiseModemLines(Port& p) {
  int lines = 0;
  p.HasModemLines = p.In.IsTty && ioctl(p.In.Fd, TIOCMGET, &lines) == 0;
  if (!p.HasModemLines) return;
  int raise = TIOCM_DTR | TIOCM_RTS;
  ioctl(p.In.Fd, TIOCMBIS, &raise);
}

[[noreturn]] void DeviceError(const std::string& device) {
  throw DoorError(DeviceUnavailable, 0, "Device unavailable: " + device);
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

std::string DeviceName(int16_t port) {
  std::string var = "TARNLX_COM" + std::to_string(port);
  const char* value = std::getenv(var.c_str());
  if (value && *value) return value;
  return "/dev/ttyS" + std::to_string(port - 1);
}

// Reads whatever has arrived into the buffer; never waits.
void Pump(Port& p) {
  uint8_t buf[4096];
  while (!p.HungUp && p.Received.size() < MaxBuffered) {
    ssize_t n = read(p.In.Fd, buf, sizeof buf);
    if (n > 0) {
      p.Received.insert(p.Received.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) p.HungUp = true;
    return;
  }
}

bool LineDropped(Port& p) {
  if (p.HungUp || SignalHangupSeen()) return true;
  pollfd fds[2] = {{p.In.Fd, 0, 0}, {p.Out.Fd, 0, 0}};
  if (poll(fds, SameFd(p) ? 1 : 2, 0) > 0 &&
      ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR | POLLNVAL)))
    p.HungUp = true;
  int lines = 0;
  if (!p.HungUp && p.HasModemLines && ioctl(p.In.Fd, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CAR))
    return true;
  return p.HungUp;
}

// Waits until the output descriptor takes more bytes; false when the carrier went meanwhile.
bool WaitWritable(Port& p) {
  pollfd fds[2] = {{p.Out.Fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
  int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, SendPollMs);
  if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) p.HungUp = true;
  return !LineDropped(p);
}

}  // namespace

void PortOpen(int16_t port, int16_t& word, int16_t /*dataBits*/, int16_t /*parity*/,
              int32_t /*speed*/, int16_t flow, int16_t fossil) {
  PortClose();
  if (port == 0) return;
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
  RaiseModemLines(p);
  p.Active = true;
}

void PortClose() {
  Port& p = ThePort;
  if (p.Active) {
    // Out first: when stdin and stdout are one terminal, In holds the settings from before.
    if (!SameFd(p)) GiveBackLine(p.Out, false);
    GiveBackLine(p.In, p.OwnsFd);
    if (p.OwnsFd) close(p.In.Fd);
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

void PortSendString(std::string_view text) {
  Port& p = ThePort;
  if (!p.Active) return;
  size_t sent = 0;
  while (sent < text.size()) {
    if (p.HungUp || SignalHangupSeen()) break;
    ssize_t n = write(p.Out.Fd, text.data() + sent, text.size() - sent);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(p)) break;
    } else {
      p.HungUp = true;  // EPIPE, EIO and the like: the caller is gone
    }
  }
  if (sent < text.size()) RaiseCarrierLost();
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

bool PortInputBuffered() {
  return ThePort.Active && !ThePort.Received.empty();
}
