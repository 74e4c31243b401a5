#include "support/shell.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/port.hpp"

namespace {

// The child's last word when the shell could not start: errno, for the door.
[[noreturn]] void ReportStart(int report) {
  int error = errno;
  ssize_t written = write(report, &error, sizeof error);
  (void)written;
  _exit(127);
}

// The child's side of the shell: the terminal on 0, 1 and 2, every other descriptor (the caller's
// line above all) closed, and the signals a shell expects. A start that fails reports its errno
// on descriptor 3, which a successful exec closes.
[[noreturn]] void StartShell(const char* shell, int inFd, int outFd, int report) {
  int kept = fcntl(report, F_DUPFD_CLOEXEC, 3);  // out of the way of the terminal's three
  if (kept < 0) ReportStart(report);
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  if (kept != 3 && dup3(kept, 3, O_CLOEXEC) < 0) ReportStart(kept);
  close_range(4, ~0U, 0);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execl(shell, shell, static_cast<char*>(nullptr));
  ReportStart(3);
}

struct sigaction Ignored() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return action;
}

// A job-control shell may leave its own process group in the foreground: the door's comes back.
void TakeForeground(int fd, pid_t group) {
  if (group != getpgrp() || tcgetpgrp(fd) == group) return;
  struct sigaction ignore = Ignored(), old;
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(fd, group);
  sigaction(SIGTTOU, &old, nullptr);
}

void WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts the shell and waits until it ends; the errno of a start that failed, else 0.
int RunShell(const std::string& program, int inFd, int outFd) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t foreground = tcgetpgrp(inFd);
  pid_t pid = fork();
  if (pid == 0) StartShell(program.c_str(), inFd, outFd, report[1]);
  int error = pid < 0 ? errno : 0;
  close(report[1]);
  if (pid > 0) {
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != ssize_t(sizeof error)) error = 0;  // the exec closed the pipe: the shell ran
    WaitFor(pid);
  }
  close(report[0]);
  TakeForeground(inFd, foreground);
  return error;
}

// A note on the sysop's terminal, which is in its own mode while the shell has it.
void ShowNote(int outFd, const std::string& note) {
  std::string line = "tarnlx: " + note + "\r\n";
  ssize_t written = write(outFd, line.data(), line.size());
  (void)written;
}

std::string Shell(const char* named) {
  return std::string("SHELL=") + named;
}

}  // namespace

std::string WhyNoShell(const std::string& path) {
  if (path.empty() || path[0] != '/') return "not a full path";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), X_OK) != 0) return "not executable";
  return "";
}

CommandInterpreter ChooseCommandInterpreter(const char* named, const char* fallback) {
  bool wasNamed = named != nullptr && *named != '\0';
  std::string whyNamed = wasNamed ? WhyNoShell(named) : "";
  if (wasNamed && whyNamed.empty()) return {named, ""};
  std::string whyFallback = WhyNoShell(fallback);
  std::string passedOver = wasNamed ? Shell(named) + ": " + whyNamed + "; " : "";
  if (!whyFallback.empty()) return {"", passedOver + fallback + ": " + whyFallback};
  return {fallback, wasNamed ? passedOver + "running " + fallback : ""};
}

CommandInterpreter FindCommandInterpreter() {
  return ChooseCommandInterpreter(getenv("SHELL"), FallbackShell);
}

std::string RunCommandInterpreter(const CommandInterpreter& shell, int inFd, int outFd) {
  PortFlushOutput();  // the door waits for the shell: the caller reads first why
  if (shell.Program.empty()) return shell.Note;
  // As system() does: Ctrl-C and Ctrl-\ at the terminal are for the shell, not the door.
  struct sigaction ignore = Ignored(), oldInt, oldQuit;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  if (!shell.Note.empty()) ShowNote(outFd, shell.Note);
  std::string failed;
  if (int error = RunShell(shell.Program, inFd, outFd); error != 0) {
    failed = shell.Program + ": " + strerror(error);
    if (shell.Program != FallbackShell && WhyNoShell(FallbackShell).empty()) {
      ShowNote(outFd, failed + "; running " + FallbackShell);
      error = RunShell(FallbackShell, inFd, outFd);
      failed = error == 0 ? "" : failed + "; " + FallbackShell + ": " + strerror(error);
    }
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return failed;
}

void DosVersion(int16_t& major, int16_t& minor) {
  major = 7;
  minor = 0;
}
