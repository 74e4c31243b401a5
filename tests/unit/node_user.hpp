// Test fixture: code run in a child process as a node's own user, who, unlike root, is refused
// what permissions refuse. Running as root, the node user is nobody (65534); otherwise it is the
// test's own user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/error.hpp"

inline uid_t NodeUid() {
  return geteuid() == 0 ? 65534 : geteuid();
}

inline gid_t NodeGid() {
  return geteuid() == 0 ? 65534 : getegid();
}

// Starts body in a child process as the node user; its result is the child's exit status.
inline pid_t StartAsNodeUser(const std::function<int()>& body) {
  uid_t uid = NodeUid();
  gid_t gid = NodeGid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
    _exit(250);
  _exit(body());
}

// The exit status of a child, or -1 when it did not exit by itself.
inline int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int AsNodeUser(const std::function<int()>& body) {
  return ExitStatus(StartAsNodeUser(body));
}

// A pid that no process has any more.
inline pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  ExitStatus(pid);
  return pid;
}

// The result of a call as a child's exit status: 0, or the DOS-style code it raised.
inline int ErrorCodeOf(const std::function<void()>& call) {
  try {
    call();
    return 0;
  } catch (const DoorError& e) {
    return CodeNumber(e.Code);
  }
}
