// The live view's connection guard: the library's HTTP server with its
// connections carried here, so that slow clients hold few of its threads,
// and only for a bounded time. The library's own keep-alive loop and
// request parser (process_request) run over a stream of our own, whose
// request (its line, its headers and its body) must arrive whole within a
// deadline set when its first byte comes, however slowly it drips in; and
// the connections of one client address that are waiting for or reading a
// request are capped: a connection beyond the cap is answered 503 and
// closed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tamiro::emulator {

// A connection counts from its first byte until its request has been read
// whole (request_read(), which the view calls before it routes the
// request, or the answer's first write, whichever comes first), and again
// while it waits for the next one: a burst of pages that send their
// requests at once never reaches the cap.
class ViewServer final : public httplib::Server {
 public:
  using Clock = std::chrono::steady_clock;

  ViewServer(Clock::duration request_time, std::size_t per_address)
      : request_time_(request_time), per_address_(per_address) {}

  // Ends every connection's wait (the server is stopping).
  void close_connections();

  // The request of the connection from `address`:`port` has been read whole.
  void request_read(const std::string& address, int port);

 private:
  // One connection as the cap sees it.
  struct Connection {
    std::string address;
    int port = -1;
    bool counted = false;  // it holds one of its address's places
  };

  bool process_and_close_socket(socket_t sock) override;

  bool enter(socket_t fd, Connection& connection);
  bool count_again(Connection& connection);
  void release(Connection& connection);
  void forget(socket_t fd, Connection& connection);
  bool count_locked(Connection& connection);
  void release_locked(Connection& connection);

  const Clock::duration request_time_;
  const std::size_t per_address_;
  std::mutex mutex_;
  bool closing_ = false;
  std::map<socket_t, Connection*> open_;
  std::map<std::string, std::size_t> waiting_;
};

}  // namespace tamiro::emulator
