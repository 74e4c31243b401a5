// A pseudo-terminal pair for tests: the master plays the caller (or the sysop's terminal), the
// slave is what the door opens.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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
  // Sends bytes and waits until the slave side can read them all (or a second passed), so that
  // one read of the door's finds them together.
  void SendAndWait(const std::string& bytes) const {
    int before = Readable();
    Send(bytes);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (Readable() < before + int(bytes.size()) && std::chrono::steady_clock::now() < end) {
      pollfd p{Slave, POLLIN, 0};
      poll(&p, 1, 1);
    }
  }
  // The bytes waiting on the slave side.
  int Readable() const {
    int n = 0;
    return ioctl(Slave, FIONREAD, &n) == 0 ? n : 0;
  }
  // Everything the slave side has written so far, without waiting: a read on the master takes in
  // what the kernel is still passing along, so this is whole for a writer of this thread.
  std::string ReadNow() const {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(Master, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    return got;
  }
  // Everything the slave side sent, read until nothing more came for quietMs (or maxMs passed):
  // for a writer of another thread or process.
  std::string Drain(int quietMs = 20, int maxMs = 2000) const {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    pollfd p{Master, POLLIN, 0};
    while (std::chrono::steady_clock::now() < end && poll(&p, 1, quietMs) > 0) {
      char buf[4096];
      ssize_t n = read(Master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  // Everything the slave side sent, reading until `want` bytes came or `ms` passed.
  std::string Receive(size_t want, int ms = 2000) const {
    std::string got;
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && Clock::now() < end) {
      pollfd p{Master, POLLIN, 0};
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (poll(&p, 1, int(std::clamp<decltype(left)>(left, 0, 50))) <= 0) continue;
      char buf[4096];
      ssize_t n = read(Master, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
    return got;
  }
};
