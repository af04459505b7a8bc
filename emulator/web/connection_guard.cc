#include "emulator/web/connection_guard.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "emulator/web/view_system.h"

namespace tamiro::emulator {

namespace {

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits until `fd` is ready for reading or writing (or has failed or hung
// up, which the next read or write then says) or `deadline` has passed.
bool wait_ready(socket_t fd, bool for_writing, Clock::time_point deadline) {
  return socket_ready(fd, for_writing, ms_until(deadline));
}

// The numeric address of a socket's peer (or its own end), without the
// IPv4-mapped prefix of a dual-stack socket.
std::string address_of(socket_t fd, bool peer) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* a = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, a, &size) : ::getsockname(fd, a, &size)) != 0) return "";
  char text[NI_MAXHOST];
  if (::getnameinfo(a, size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  std::string_view name = text;
  if (name.starts_with("::ffff:") && name.find('.') != std::string_view::npos)
    name.remove_prefix(7);
  return std::string(name);
}

int port_of(socket_t fd, bool peer) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* a = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, a, &size) : ::getsockname(fd, a, &size)) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(a)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(a)->sin6_port);
  return -1;
}

// One connection as the library's request parser reads and writes it. As
// the library's own socket stream, but a request (its line, its headers
// and its body) must arrive whole within a deadline set when its first
// byte comes, however slowly it drips in; and the first write of an answer
// is reported (the request has then been read).
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t fd, Clock::duration write_time, std::function<void()> on_answer)
      : fd_(fd), write_time_(write_time), on_answer_(std::move(on_answer)) {}

  // Waits up to `idle` for the next request; true when it has begun. It
  // must then be whole within `request_time`.
  bool next_request(Clock::duration idle, Clock::duration request_time) {
    if (begin_ == end_ && !wait_ready(fd_, false, Clock::now() + idle)) return false;
    deadline_ = Clock::now() + request_time;
    answering_ = false;
    return true;
  }
  // True once a read of the request found its time up.
  bool expired() const { return expired_; }

  bool is_readable() const override { return begin_ < end_ || ready_in_time(); }
  bool is_writable() const override { return wait_ready(fd_, true, Clock::now() + write_time_); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (begin_ == end_) {
      if (!ready_in_time()) return -1;
      const ssize_t n = receive_bytes(fd_, buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t take = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, take);
    begin_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!answering_) {
      answering_ = true;
      on_answer_();
    }
    if (!is_writable()) return -1;
    return send_bytes(fd_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_of(fd_, true);
    port = port_of(fd_, true);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = address_of(fd_, false);
    port = port_of(fd_, false);
  }
  socket_t socket() const override { return fd_; }

 private:
  bool ready_in_time() const {
    if (wait_ready(fd_, false, deadline_)) return true;
    expired_ = true;
    return false;
  }

  socket_t fd_;
  Clock::duration write_time_;
  std::function<void()> on_answer_;
  Clock::time_point deadline_ = Clock::now();
  bool answering_ = false;
  mutable bool expired_ = false;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

void ViewServer::close_connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  for (const auto& [fd, connection] : open_) shut_down_socket(fd);
}

void ViewServer::request_read(const std::string& address, int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [fd, connection] : open_) {
    if (connection->port == port && connection->address == address) {
      connection->read = true;
      release_locked(*connection);
    }
  }
}

bool ViewServer::process_and_close_socket(socket_t sock) {
  Connection me{address_of(sock, true), port_of(sock, true)};
  me.local =
      me.address == "127.0.0.1" || me.address == "::1" || me.address == address_of(sock, false);
  bool served = false;
  if (!enter(sock, me)) {
    constexpr std::string_view kWhy = "torvi-emu: too many connections from this address\n";
    const std::string refusal =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(kWhy.size()) + "\r\n\r\n" + std::string(kWhy);
    if (!socket_ready(sock, true, 0) || send_bytes(sock, refusal.data(), refusal.size()) < 0) {
      // The peer is gone or not reading: it is closed all the same.
    }
  } else {
    ConnectionStream stream(sock, std::chrono::seconds(write_timeout_sec_), [&] { release(me); });
    std::size_t left = keep_alive_max_count_;
    const auto idle = std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && left > 0) {
      // Waiting for the next request counts again.
      if (!count_again(me)) break;
      if (!stream.next_request(idle, request_time_)) break;
      bool closed = false;
      mark_unread(me);
      served = process_request(stream, left == 1, closed, nullptr);
      // A request not read whole (its time ran out, or it was no request)
      // ends the connection: a client that drips gets one request's time.
      if (!served || closed || stream.expired() || !was_read(me)) break;
      --left;
    }
  }
  forget(sock, me);
  shut_down_socket(sock);
  close_socket(sock);
  return served;
}

bool ViewServer::enter(socket_t fd, Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_[fd] = &connection;
  if (closing_) shut_down_socket(fd);
  return count_locked(connection);
}

bool ViewServer::count_again(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_locked(connection);
}

void ViewServer::release(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  release_locked(connection);
}

void ViewServer::forget(socket_t fd, Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  release_locked(connection);
  open_.erase(fd);
}

void ViewServer::mark_unread(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  connection.read = false;
}

bool ViewServer::was_read(const Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection.read;
}

bool ViewServer::count_locked(Connection& connection) {
  if (connection.counted) return true;
  auto it = waiting_.find(connection.address);
  const std::size_t of_address = it == waiting_.end() ? 0 : it->second;
  if (of_address >= per_address_) return false;
  if (shared_taken_ < total_) {
    ++shared_taken_;
    connection.reserved = false;
  } else if (connection.local && local_taken_ < local_places_) {
    ++local_taken_;
    connection.reserved = true;
  } else {
    return false;
  }
  ++waiting_[connection.address];
  connection.counted = true;
  return true;
}

void ViewServer::release_locked(Connection& connection) {
  if (!connection.counted) return;
  connection.counted = false;
  --(connection.reserved ? local_taken_ : shared_taken_);
  auto it = waiting_.find(connection.address);
  if (it != waiting_.end() && --it->second == 0) waiting_.erase(it);
}

}  // namespace tamiro::emulator
