#include "support/shell.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/port.hpp"

namespace {

// The child's side of the shell: the terminal on 0, 1 and 2, every other descriptor (the caller's
// line above all) closed, and the signals a shell expects.
[[noreturn]] void StartShell(const char* shell, int inFd, int outFd) {
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  close_range(3, ~0U, 0);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execl(shell, shell, static_cast<char*>(nullptr));
  _exit(127);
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

}  // namespace

void RunCommandInterpreter(int inFd, int outFd) {
  PortFlushOutput();  // the door waits for the shell: the caller reads first why
  const char* variable = getenv("SHELL");
  std::string shell = variable != nullptr && *variable != '\0' ? variable : "/bin/sh";
  // As system() does: Ctrl-C and Ctrl-\ at the terminal are for the shell, not the door.
  struct sigaction ignore = Ignored(), oldInt, oldQuit;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t foreground = tcgetpgrp(inFd);
  pid_t pid = fork();
  if (pid == 0) StartShell(shell.c_str(), inFd, outFd);
  int status = 0;
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  TakeForeground(inFd, foreground);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
}

void DosVersion(int16_t& major, int16_t& minor) {
  major = 7;
  minor = 0;
}
