// The serial-port interface: the door's only path to the caller. A port is one descriptor (a
// serial line, a pseudo-terminal, a socket the BBS left open) or the pair stdin/stdout.
#pragma once

#include <cstdint>
#include <string_view>

// The answer that tells the door a FOSSIL-style (stdin/stdout) port is there.
constexpr int16_t FossilSignature = 0x1954;

// Opens COM port `port` (1-15): the device named by TARNLX_COM<port> (a path or "fd:N"), else
// /dev/ttyS<port-1>. With `fossil` 1 the port is the door's stdin/stdout and `word` comes back
// 0x1954 when both are open. Port 0 leaves the driver inactive. Data bits, parity and speed of 0
// leave the line as the BBS set it (the door never passes anything else); flow 1 is XON/XOFF,
// 2 RTS/CTS, 3 both. Raises DoorError 68 when the device cannot be opened.
void PortOpen(int16_t port, int16_t& word, int16_t dataBits, int16_t parity, int32_t speed,
              int16_t flow, int16_t fossil);
// Names the device of COM port `port` for the run, in place of TARNLX_COM<port>: a drop file that
// names the caller's descriptor ("fd:N"). An empty name gives the port back to the setting.
void PortNameDevice(int16_t port, std::string_view device);
// Sends what is queued, gives the line back as it was (never dropping DTR), runs afterGiveBack
// (what is to be written on a terminal no longer raw, where the host still reads it), then gives
// the host time to take the last output (tcdrain on a serial line, a short linger after the last
// byte on anything else, none once the carrier is gone) and closes only what PortOpen opened.
// afterGiveBack runs also when no line is open.
void PortClose(void (*afterGiveBack)() = nullptr);
// Closes the port for a re-open during the run: the line stays raw and the bytes received are
// kept; the next PortOpen of the same line takes them over, and PortClose gives the BBS's mode
// back.
void PortCloseForReopen();
// Discards every received byte not yet read.
void PortPurgeInput();
// Nonzero when a received byte is waiting; 0 when none is or the carrier is gone.
int16_t PortCharReady();
// The next received byte, or 0 at once when none is waiting.
int16_t PortReadChar();
// Queues the bytes for the caller; what is queued goes out with PortFlushOutput (which the door's
// waits call before they sleep), or at once when the queue passes a screenful. So a screen goes
// out in one write, and a host never sees a small write followed at once by a large one.
void PortSendString(std::string_view text);
// Sends what is queued, in as few writes as the line takes, waiting for the line to take them and
// reading the caller's bytes meanwhile (so that an XON gets through); stops when the carrier is
// lost. While it waits, the send-wait handler runs about once a second.
void PortFlushOutput();
// The door's watches during a send that waits: called with the seconds the line has taken nothing.
// It may end the run (by throwing); it is never entered from inside itself.
using SendWaitHandler = void (*)(int32_t stalledSeconds);
void PortSetSendWaitHandler(SendWaitHandler handler);
// What runs once when a send begins to wait for the line (the door draws the sysop's screen).
void PortSetStallStartHandler(void (*handler)());
// From now on until the port closes, sends take what the line accepts at once and drop the rest:
// for the last words of a run whose caller's line takes nothing.
void PortDropUndeliverable();
// Nonzero when the caller is gone: DCD down, hang-up, end of file, SIGHUP or SIGTERM.
int16_t PortCarrierLost();

// The carrier-lost event. The driver only records that the carrier went; the door calls
// PortRunCarrierEvent at its safe points, which runs the handler when the event is enabled,
// once: the handler ends the run, so it is never entered twice.
using CarrierLostHandler = void (*)();
void PortSetCarrierHandler(CarrierLostHandler handler);
void PortEnableCarrierEvent(bool enable);
bool PortCarrierEventPending();
void PortRunCarrierEvent();

// For the input wait: the descriptor to poll for received bytes (-1 when there is none to
// watch), and whether bytes already wait in the driver's buffer.
int PortInputFd();
bool PortInputBuffered();
// The output's descriptor when it is another than the input's (stdin/stdout), for the wait to
// see its hang-up at once; -1 when there is none to watch.
int PortOutputFd();
// True when the carrier is only seen by looking (DCD on a serial line): a hang-up anywhere else
// wakes the input wait by itself.
bool PortCarrierSeenOnlyByLooking();

// What the line speaks besides the caller's plain bytes: telnet, when the host hands over the
// caller's own telnet connection, and UTF-8, for a caller on a UTF-8 terminal. Both are off until
// set; a re-open keeps them, PortClose turns them off.
void PortSetTelnet(bool on);
void PortSetUtf8(bool on);
