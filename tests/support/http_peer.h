// A plain TCP connection to an HTTP server on the loopback, for tests that
// write requests by hand (as a browser would send them) and read what comes
// back, an event stream included. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tamiro::testing {

// One connection to a server on 127.0.0.1, from 127.0.0.1 or another
// loopback address given as `from` ("127.0.0.2"), so that a test can play
// several client machines.
class Connection {
  using Clock = std::chrono::steady_clock;
  using milliseconds = std::chrono::milliseconds;

 public:
  explicit Connection(int port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        close();
        return;
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool send(const std::string& request) {
    return fd_ >= 0 && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(request.size());
  }
  // True once the peer has closed (or reset) the connection, within `wait`;
  // what it sent before is kept in received().
  bool closed_within(milliseconds wait) {
    auto deadline = Clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p = {fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[8192];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // True when the peer has closed (or reset) the connection by now, without
  // waiting; what it sent before is kept in received().
  bool closed() {
    for (;;) {
      pollfd p = {fd_, POLLIN, 0};
      if (fd_ < 0) return true;
      if (::poll(&p, 1, 0) <= 0) return false;
      char buffer[8192];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Reads until `text` has arrived (true) or `wait` passed or the peer
  // closed (false).
  bool read_until(const std::string& text, milliseconds wait) {
    auto deadline = Clock::now() + wait;
    while (received_.find(text, seen_) == std::string::npos) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p = {fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[8192];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    seen_ = received_.find(text, seen_) + text.size();
    return true;
  }
  // Everything until the peer closes.
  std::string read_all(milliseconds wait) {
    read_until(std::string(1, '\0'), wait);
    return received_;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool open() const { return fd_ >= 0; }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
  std::size_t seen_ = 0;
};

}  // namespace tamiro::testing
