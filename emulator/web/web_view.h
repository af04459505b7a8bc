// The emulator's live view: an HTTP server (cpp-httplib) with one page that
// shows the paper roll as it prints, the printer's state and fiscal memory,
// the last frames when it runs beside a pseudo-terminal server, and buttons
// for the faults and the drawer. The page, its script and its styles are
// built into the program (emulator/web/assets/, turned into a header by CMake).
//
// Updates are pushed to the page as Server-Sent Events (GET /events). A
// watcher thread is woken by inotify when the database, its write-ahead log
// or the paper roll change (and once a second in any case); it reads the
// state in a reader's transaction, so it never holds up a command of the
// printer, and the new lines of the roll, and wakes every stream.
//
// Safety: the listening address is the caller's (loopback by default). On a
// loopback address only a loopback Host is answered (a page of another site
// cannot reach the view through a name of its own). A request whose Origin
// is not the page's own is refused. Requests that change the printer are
// POST, carry the token made at start (X-Torvi-Token, put into the page) and
// are carried out through `act` (torvi-emu's own fault and drawer commands,
// which open the database as every command does).
//
// A WebView serves from start() until it is destroyed. add_frame() may be
// called from any thread.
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
  PrinterOptions printer;
  WebAction act;
  bool frames = false;                         // the page shows the frames given to add_frame()
  std::chrono::milliseconds heartbeat{15000};  // a comment on an idle stream
  std::size_t max_streams = 64;                // more are answered 503
};

// Reads "ADDR:PORT" ("127.0.0.1:8080", "[::1]:8080", "localhost:0") into
// `host` and `port`; false with the reason in `problem`.
bool parse_listen_address(std::string_view text, std::string& host, int& port,
                          std::string& problem);

// True for a loopback address or name (127.x.y.z, ::1, localhost).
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
  // One line of the frame log (kept: the last 50).
  void add_frame(const std::string& line);
  std::size_t open_streams() const;

 private:
  class Impl;
  explicit WebView(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamiro::emulator
