// A pseudo-terminal pair for tests: the master plays the caller (or the sysop's terminal), the
// slave is what the door opens.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

struct PtyPair {
  int Master = -1;
  int Slave = -1;
  std::string SlaveName;

  PtyPair() {
    char name[128];
    if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) SlaveName = name;
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    CloseMaster();
    if (Slave >= 0) close(Slave);
  }
  void CloseMaster() {
    if (Master >= 0) close(Master);
    Master = -1;
  }
  void Send(const std::string& bytes) const {
    [[maybe_unused]] ssize_t n = write(Master, bytes.data(), bytes.size());
  }
  // Everything the slave side sent, reading until `want` bytes came or `ms` passed.
  std::string Receive(size_t want, int ms = 2000) const {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(Master, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
    return got;
  }
};
