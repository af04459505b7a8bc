// The emulator's live view: an HTTP server (cpp-httplib) with one page that
// shows the paper roll as it prints, the printer's state and fiscal memory,
// the last frames and answers (as the printer's store keeps them, whichever
// way the frames came: the built-in printer of tamiro's runs or a
// pseudo-terminal server), and buttons for the faults and the drawer. The
// page is Portuguese, or English with ?lang=en. The page, its script and its styles are
// built into the program (emulator/web/assets/, turned into a header by CMake).
//
// Updates are pushed to the page as Server-Sent Events (GET /events). A
// watcher thread is woken by inotify when the database, its write-ahead log
// or the paper roll change (and once a second in any case); it reads the
// state in a reader's transaction, so it never holds up a command of the
// printer, and the new lines of the roll, and wakes every stream.
//
// Safety: the listening address is the caller's (loopback by default). On
// every address the Host header must be a loopback name, the listening
// address, the address the connection came in by, or a name in
// `allowed_hosts`, with the view's port: a page of another site cannot
// reach the view through a name of its own pointed at this machine (DNS
// rebinding). A request whose Origin is not the page's own is refused.
// Requests that change the printer are POST, carry the token made at start
// (X-Torvi-Token, put into the page) and are carried out through `act`
// (torvi-emu's own fault and drawer commands, which open the database as
// every command does).
//
// Slow clients: a request must arrive whole within `request_time` of its
// first byte, however it drips in, or its connection is closed; a
// kept-alive connection waits `idle_time` for the next one. At most
// `max_waiting` connections of all addresses together, and at most
// `max_waiting_per_address` of one client address, may be waiting for or
// reading a request (more are answered 503; a burst of pages whose requests
// come at once stays below them), and the server has threads for them all
// beside the streams; so clients that drip their headers, from however many
// addresses, hold a bounded share of the threads, and only for a few
// seconds. A local reader (a program on this machine: a connection from the
// address it came in by, 127.0.0.1 or ::1) has `local_places` more of its
// own, so it is answered whatever other addresses do.
//
// The parts: the connection guard (connection_guard.h), the Host and
// Origin checks (host_check.h), the routes (view_routes.h), the event
// streams and what they send (view_feed.h), the file watch (view_watch.h),
// and the system's calls (view_system.h, with a body per system in posix/
// and win32/). A WebView serves from start() until it is destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/torvi_printer.h"

namespace tamiro::emulator {

// Runs torvi-emu's command `words` ("fault", "paper-out") on the view's
// printer; the exit status as run_torvi_emu() gives it.
using WebAction =
    std::function<int(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)>;

struct WebOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port (port() tells which)
  // Names the view may be reached by besides its addresses and localhost
  // ("printer.lan"), compared without regard to case.
  std::vector<std::string> allowed_hosts;
  PrinterOptions printer;
  WebAction act;
  std::chrono::milliseconds heartbeat{15000};    // a comment on an idle stream
  std::size_t max_streams = 64;                  // more are answered 503
  std::chrono::milliseconds request_time{5000};  // a request's line, headers and body
  std::chrono::milliseconds idle_time{2000};     // a kept-alive connection's wait
  std::size_t max_waiting = 96;                  // waiting for or reading a request
  std::size_t max_waiting_per_address = 64;
  std::size_t local_places = 32;  // more for local readers
};

// Reads "ADDR:PORT" ("127.0.0.1:8080", "[::1]:8080", "localhost:0") into
// `host` and `port`; false with the reason in `problem`.
bool parse_listen_address(std::string_view text, std::string& host, int& port,
                          std::string& problem);

// True for a loopback address or name (127.x.y.z, ::1, localhost); a name
// that only begins with "127." is not one.
bool is_loopback_address(std::string_view host);

class WebView {
 public:
  // Binds and starts serving; nullptr with the reason in `problem`.
  static std::unique_ptr<WebView> start(WebOptions options, std::string& problem);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  int port() const;
  std::string url() const;  // http://HOST:PORT/
  const std::string& token() const;
  std::size_t open_streams() const;
  // Waits up to `within` until exactly `count` event streams are open.
  bool wait_open_streams(std::size_t count, std::chrono::milliseconds within) const;

 private:
  class Impl;
  explicit WebView(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamiro::emulator
