// What a sysop's interactive shell does when it runs a program on its terminal: it leads the
// terminal's session (the session is made here when the terminal is not yet the controlling
// terminal of one), starts the program in a process group of its own, gives that group the
// terminal, passes on the signals the tests send it, and ends as the program ended.
// Usage: sysop_shell PROGRAM [ARG...]
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace {

pid_t Program = -1;

void PassOn(int sig) {
  if (Program > 0) kill(Program, sig);
}

// The shell's own session on the terminal, as a login shell has it.
void LeadSession() {
  if (tcgetsid(0) == getsid(0) && getsid(0) == getpid()) return;
  if (getsid(0) != getpid()) setsid();
  ioctl(0, TIOCSCTTY, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: sysop_shell PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  signal(SIGTTOU, SIG_IGN);
  LeadSession();
  Program = fork();
  if (Program < 0) return 127;
  if (Program == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  setpgid(Program, Program);
  tcsetpgrp(0, Program);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2}) signal(sig, PassOn);
  int status = 0;
  while (waitpid(Program, &status, 0) < 0) {
  }
  tcsetpgrp(0, getpgrp());
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
