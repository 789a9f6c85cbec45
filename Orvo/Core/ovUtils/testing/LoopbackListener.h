// A listening socket on a loopback port of its own, for tests that need a
// port another program holds: closed when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::test {

class LoopbackListener {
 public:
  // Listens with the backlog on a port the system picks.
  explicit LoopbackListener(int backlog = 1) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_), 0);
    EXPECT_EQ(::listen(socket_, backlog), 0);
    socklen_t length = sizeof address_;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~LoopbackListener() { ::close(socket_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Port() const { return ntohs(address_.sin_port); }
  // Where it listens, for a connect.
  const sockaddr_in& Address() const { return address_; }

 private:
  int socket_;
  sockaddr_in address_{};
};

}  // namespace orvo::test
