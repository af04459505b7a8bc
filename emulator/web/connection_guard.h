// The live view's connection guard: the library's HTTP server with its
// connections carried here, so that slow clients hold few of its threads,
// and only for a bounded time. The library's own keep-alive loop and
// request parser (process_request) run over a stream of our own, whose
// request (its line, its headers and its body) must arrive whole within a
// deadline set when its first byte comes, however slowly it drips in; and
// the connections that are waiting for or reading a request are capped, all
// addresses together and each client address on its own: a connection
// beyond a cap is answered 503 and closed. The caps stay below the server's
// threads, so slow clients never hold them all. A local reader (a
// connection from the address it came in by, or from 127.0.0.1 or ::1: a
// program on this machine) has places of its own once the shared ones are
// taken, so it is answered whatever other addresses do. A connection whose
// request was not read whole in its time (the library answered it itself)
// is closed, not kept alive for another slow request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tamiro::emulator {

// A connection counts from its first byte until its request has been read
// whole (request_read(), which the view calls before it routes a request
// without a body and when the route of one with a body begins, or the
// answer's first write, whichever comes first), and again
// while it waits for the next one: a burst of pages that send their
// requests at once never reaches the cap.
class ViewServer final : public httplib::Server {
 public:
  using Clock = std::chrono::steady_clock;

  // The caps: `total` connections of every address but local readers,
  // `per_address` of each address, and `local_places` more for local
  // readers when the shared places are taken.
  ViewServer(Clock::duration request_time, std::size_t total, std::size_t per_address,
             std::size_t local_places)
      : request_time_(request_time),
        total_(total),
        per_address_(per_address),
        local_places_(local_places) {}

  // Ends every connection's wait (the server is stopping).
  void close_connections();

  // The request of the connection from `address`:`port` has been read whole.
  void request_read(const std::string& address, int port);

 private:
  // One connection as the cap sees it.
  struct Connection {
    std::string address;
    int port = -1;
    bool local = false;     // a program on this machine
    bool counted = false;   // it holds one of its address's places
    bool reserved = false;  // that place is one of the local readers'
    bool read = false;      // its request was read whole (request_read())
  };

  bool process_and_close_socket(socket_t sock) override;

  bool enter(socket_t fd, Connection& connection);
  bool count_again(Connection& connection);
  void release(Connection& connection);
  void forget(socket_t fd, Connection& connection);
  // Before each request, and after it: was it read whole?
  void mark_unread(Connection& connection);
  bool was_read(const Connection& connection);
  bool count_locked(Connection& connection);
  void release_locked(Connection& connection);

  const Clock::duration request_time_;
  const std::size_t total_;
  const std::size_t per_address_;
  const std::size_t local_places_;
  std::mutex mutex_;
  std::size_t shared_taken_ = 0;  // places counted against total_
  std::size_t local_taken_ = 0;   // of the local readers' own
  bool closing_ = false;
  std::map<socket_t, Connection*> open_;
  std::map<std::string, std::size_t> waiting_;
};

}  // namespace tamiro::emulator
