// Two connected sockets for tests: Door is the end a BBS hands the door, Peer the caller's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

struct SocketEnds {
  int Door = -1, Peer = -1;
  SocketEnds() = default;
  SocketEnds(const SocketEnds&) = delete;
  SocketEnds& operator=(const SocketEnds&) = delete;
  ~SocketEnds() {
    if (Door >= 0) close(Door);
    ClosePeer();
  }
  void ClosePeer() {
    if (Peer >= 0) close(Peer);
    Peer = -1;
  }
  // What the door sent: reads until `want` bytes came, the door's end closed, or `tries` waits of
  // `waitMs` each found nothing.
  std::string Receive(size_t want, int tries, int waitMs) const {
    std::string got;
    for (int i = 0; i < tries && got.size() < want; ++i) {
      pollfd p{Peer, POLLIN, 0};
      if (poll(&p, 1, waitMs) <= 0) continue;
      char buf[256];
      ssize_t n = read(Peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
};

// A local socket pair, as a host that hands over its end of a connection.
struct SocketPair : SocketEnds {
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) Door = fds[0], Peer = fds[1];
  }
};

// A TCP connection on 127.0.0.1.
struct TcpPair : SocketEnds {
  TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), size) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
      Peer = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(Peer, reinterpret_cast<sockaddr*>(&at), size) == 0)
        Door = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
};
