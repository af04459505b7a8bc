#include "emulator/web/web_view.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "emulator/web/view_system.h"
#include "emulator/web/web_assets.h"
#include "emulator/web/web_json.h"
#include "emulator/web/web_snapshot.h"

namespace tamiro::emulator {

namespace {

// The page gets at most this much of the roll's end (whole lines).
constexpr std::size_t kPaperKept = 256 * 1024;
// A burst of writes (a command's commit, then its printed lines) is read
// once: after this much quiet, or this long after its first write.
constexpr auto kSettleQuiet = std::chrono::milliseconds(10);
constexpr auto kSettleMost = std::chrono::milliseconds(40);
// The watcher looks once a second even when the system tells of no change
// (and ten times a second when it gives no notices).
constexpr int kLookMs = 1000;
constexpr int kLookWithoutInotifyMs = 100;
constexpr int kListenBacklog = 128;
// Threads beside the streams and one address's connections being read.
constexpr std::size_t kThreadsBesideStreams = 32;

std::string make_token() {
  unsigned char bytes[16] = {};
  if (!system_random(bytes, sizeof bytes)) {
    // A token that others could guess would let any page change the
    // printer: without the system's source, the library's.
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

// Compares two texts in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool all_digits(std::string_view text, std::size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Where one event stream has got to.
struct Cursor {
  bool greeted = false;
  std::uint64_t state_version = 0;
  std::uint64_t paper_generation = 0;
  std::uint64_t paper_end = 0;
};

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

  bool is_readable() const override { return begin_ < end_ || wait_ready(fd_, false, deadline_); }
  bool is_writable() const override { return wait_ready(fd_, true, Clock::now() + write_time_); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (begin_ == end_) {
      if (!wait_ready(fd_, false, deadline_)) return -1;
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
  socket_t fd_;
  Clock::duration write_time_;
  std::function<void()> on_answer_;
  Clock::time_point deadline_ = Clock::now();
  bool answering_ = false;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The library's server, its connections carried here: the library's own
// keep-alive loop and request parser (process_request) over the stream
// above, its own time-out settings, and a cap on the connections of one
// client address that are waiting for or reading a request, so that slow
// clients of one address hold few of the pool's threads. A connection
// beyond the cap is answered 503 and closed. A connection counts from its
// first byte until its request has been read whole (request_read(), which
// the view calls before it routes the request, or the answer's first write,
// whichever comes first), and again while it waits for the next one: a burst
// of pages that send their requests at once never reaches the cap.
class ViewServer final : public httplib::Server {
 public:
  ViewServer(Clock::duration request_time, std::size_t per_address)
      : request_time_(request_time), per_address_(per_address) {}

  // Ends every connection's wait (the server is stopping).
  void close_connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    for (const auto& [fd, connection] : open_) shut_down_socket(fd);
  }

  // The request of the connection from `address`:`port` has been read whole.
  void request_read(const std::string& address, int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [fd, connection] : open_) {
      if (connection->port == port && connection->address == address) release_locked(*connection);
    }
  }

 private:
  // One connection as the cap sees it.
  struct Connection {
    std::string address;
    int port = -1;
    bool counted = false;  // it holds one of its address's places
  };

  bool process_and_close_socket(socket_t sock) override {
    Connection me{address_of(sock, true), port_of(sock, true)};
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
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed) break;
        --left;
      }
    }
    forget(sock, me);
    shut_down_socket(sock);
    close_socket(sock);
    return served;
  }

  bool enter(socket_t fd, Connection& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_[fd] = &connection;
    if (closing_) shut_down_socket(fd);
    return count_locked(connection);
  }
  bool count_again(Connection& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_locked(connection);
  }
  void release(Connection& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    release_locked(connection);
  }
  void forget(socket_t fd, Connection& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    release_locked(connection);
    open_.erase(fd);
  }
  bool count_locked(Connection& connection) {
    if (connection.counted) return true;
    std::size_t& n = waiting_[connection.address];
    if (n >= per_address_) return false;
    ++n;
    connection.counted = true;
    return true;
  }
  void release_locked(Connection& connection) {
    if (!connection.counted) return;
    connection.counted = false;
    auto it = waiting_.find(connection.address);
    if (it != waiting_.end() && --it->second == 0) waiting_.erase(it);
  }

  const Clock::duration request_time_;
  const std::size_t per_address_;
  std::mutex mutex_;
  bool closing_ = false;
  std::map<socket_t, Connection*> open_;
  std::map<std::string, std::size_t> waiting_;
};

// "name:port" of a Host header as a lower-case name (an IPv6 address in
// brackets) and a port (80 when none is given); false when it is neither.
bool split_host(std::string_view host, std::string& name, int& port) {
  if (host.empty() || host.size() > 255) return false;
  std::size_t colon = host.rfind(':');
  std::size_t bracket = host.rfind(']');
  port = 80;
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    std::string_view digits = host.substr(colon + 1);
    if (!all_digits(digits, 5)) return false;
    port = std::stoi(std::string(digits));
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  name.clear();
  for (char c : host) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

// An address as a URL names it: an IPv6 address in brackets.
std::string url_name(std::string_view host) {
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find(':') != std::string::npos ? "[" + name + "]" : name;
}

}  // namespace

bool is_loopback_address(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool parse_listen_address(std::string_view text, std::string& host, int& port,
                          std::string& problem) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    problem = "the address to listen on is ADDR:PORT (such as 127.0.0.1:8080), not \"" +
              std::string(text) + "\"";
    return false;
  }
  std::string_view name = text.substr(0, colon);
  std::string_view digits = text.substr(colon + 1);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (!all_digits(digits, 5) || std::stoi(std::string(digits)) > 65535) {
    problem = "the port in \"" + std::string(text) + "\" is not a number from 0 to 65535";
    return false;
  }
  host = std::string(name);
  port = std::stoi(std::string(digits));
  return true;
}

class WebView::Impl {
 public:
  explicit Impl(WebOptions options)
      : options_(std::move(options)),
        token_(make_token()),
        instance_(make_token().substr(0, 8)),
        server_(options_.request_time, options_.max_waiting_per_address) {
    for (const std::string& name : options_.allowed_hosts) allowed_names_.insert(url_name(name));
  }

  ~Impl() { stop(); }

  bool start(std::string& problem) {
    // The directories are watched before the first look, so that no
    // change falls between the two.
    watch_ = std::make_unique<FileWatch>(
        std::vector<std::filesystem::path>{options_.printer.database, options_.printer.paper});
    if (!watch_->usable(problem)) return false;
    // Every open stream holds a thread, and so may the connections of one
    // address still being read (max_waiting_per_address, slow clients); the
    // rest serve pages, states and clicks of everyone else.
    std::size_t threads =
        options_.max_streams + options_.max_waiting_per_address + kThreadsBesideStreams;
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_keep_alive_timeout(std::max<std::time_t>(
        1, std::chrono::ceil<std::chrono::seconds>(options_.idle_time).count()));
    server_.set_read_timeout(options_.request_time);
    server_.set_write_timeout(std::chrono::seconds(5));
    server_.set_payload_max_length(4096);
    server_.set_socket_options([this](socket_t sock) {
      set_listening_options(sock);
      listen_socket_ = sock;
    });
    server_.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'"},
    });
    routes();
    if (options_.port == 0) {
      port_ = server_.bind_to_any_port(options_.host);
    } else {
      port_ = server_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
      problem = "cannot listen on " + host_for_url() + ":" + std::to_string(options_.port) + ": " +
                last_socket_error();
      return false;
    }
    // The library listens with a short queue; fifty pages opened at once
    // must not wait for a SYN to be sent again.
    if (listen_socket_ != INVALID_SOCKET) ::listen(listen_socket_, kListenBacklog);
    refresh();
    watcher_ = std::thread([this] { watch(); });
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    // The library's stop() does nothing before its loop runs: wait for it,
    // so a view stopped at once still stops.
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    changed_.notify_all();
    poke();
    server_.stop();
    server_.close_connections();
    if (listener_.joinable()) listener_.join();
    if (watcher_.joinable()) watcher_.join();
  }

  int port() const { return port_; }
  std::string url() const { return "http://" + host_for_url() + ":" + std::to_string(port_) + "/"; }
  const std::string& token() const { return token_; }
  std::size_t open_streams() const { return streams_.load(); }
  bool wait_open_streams(std::size_t count, std::chrono::milliseconds within) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return streams_changed_.wait_for(lock, within, [&] { return streams_.load() == count; });
  }

 private:
  std::string host_for_url() const {
    return options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  }

  // --- requests -------------------------------------------------------

  // Host must name this view as the browser reached it: a loopback name,
  // the address it listens on or the one the connection came in by, or a
  // name given in allowed_hosts; and the port. So a page of another site
  // cannot reach the view through a name of its own that it points at
  // this machine (DNS rebinding), on any address. An Origin, when the
  // browser sends one, must be the page's own.
  bool allowed(const httplib::Request& req, std::string& why) const {
    const std::string host = req.get_header_value("Host");
    std::string name;
    int port = 0;
    bool known = split_host(host, name, port) && port == port_ &&
                 ((name.size() > 2 && name.front() == '[' && name.back() == ']'
                       ? is_loopback_address(name.substr(1, name.size() - 2))
                       : is_loopback_address(name)) ||
                  name == url_name(options_.host) || name == url_name(req.local_addr) ||
                  allowed_names_.count(name) != 0);
    if (!known) {
      why =
          "this view answers only to its own addresses, localhost and the names allowed with "
          "--allow-host, not to \"" +
          host + "\"";
      return false;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      why = "requests from another site's page are refused";
      return false;
    }
    return true;
  }

  static void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content("torvi-emu: " + why + "\n", "text/plain; charset=utf-8");
  }

  void routes() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Read whole: the connection no longer counts against its address.
      server_.request_read(req.remote_addr, req.remote_port);
      std::string why;
      if (allowed(req, why)) return httplib::Server::HandlerResponse::Unhandled;
      refuse(res, 403, why);
      return httplib::Server::HandlerResponse::Handled;
    });
    server_.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      std::string page = replace_all(std::string(web_assets::kIndexHtml), "@TOKEN@", token_);
      page = replace_all(std::move(page), "@LANG@",
                         req.get_param_value("lang") == "en" ? "en" : "pt-BR");
      page = replace_all(std::move(page), "@INSTANCE@", instance_);
      res.set_content(page, "text/html; charset=utf-8");
    });
    server_.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(web_assets::kAppJs), "text/javascript; charset=utf-8");
    });
    server_.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(web_assets::kStyleCss), "text/css; charset=utf-8");
    });
    server_.Get(R"(/favicon\.(svg|ico))", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(web_assets::kFaviconSvg), "image/svg+xml");
    });
    server_.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      res.set_content(state_, "application/json");
    });
    server_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      if (streams_.fetch_add(1) >= options_.max_streams) {
        stream_ended();
        refuse(res, 503, "too many pages are open");
        return;
      }
      {
        // Taken so that a waiter between its look and its wait still hears it.
        std::lock_guard<std::mutex> lock(mutex_);
      }
      streams_changed_.notify_all();
      auto cursor = std::make_shared<Cursor>();
      res.set_header("X-Accel-Buffering", "no");
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, cursor](std::size_t, httplib::DataSink& sink) { return stream(*cursor, sink); },
          [this](bool) { stream_ended(); });
    });
    server_.Post("/api/fault", [this](const httplib::Request& req, httplib::Response& res) {
      static const std::set<std::string> kKinds = {
          "paper-out", "paper-low", "paper-ok", "mechanism", "mechanism-ok", "busy",
          "no-answer", "nak",       "noise",    "corrupt",   "error",        "clear"};
      std::string kind = req.get_param_value("kind");
      std::vector<std::string> words = {"fault", kind};
      if (kKinds.count(kind) == 0) return refuse(res, 400, "no fault \"" + kind + "\"");
      if (req.has_param("arg")) {
        std::string arg = req.get_param_value("arg");
        if (!all_digits(arg, 5)) return refuse(res, 400, "the fault's argument is a number");
        words.push_back(arg);
      }
      act(req, res, std::move(words));
    });
    server_.Post("/api/drawer", [this](const httplib::Request& req, httplib::Response& res) {
      std::string how = req.get_param_value("how");
      if (how != "open" && how != "close") return refuse(res, 400, "the drawer opens or closes");
      act(req, res, {"drawer", how});
    });
  }

  void stream_ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.fetch_sub(1);
    streams_changed_.notify_all();
  }

  // Carries out a change the page asked for, with the token the page got.
  void act(const httplib::Request& req, httplib::Response& res, std::vector<std::string> words) {
    if (!same_secret(req.get_header_value("X-Torvi-Token"), token_)) {
      return refuse(res, 403, "the request does not carry this view's token");
    }
    if (!options_.act) return refuse(res, 501, "this view changes nothing");
    std::ostringstream out, err;
    int status = options_.act(words, out, err);
    poke();
    JsonWriter j;
    j.begin_object()
        .key("ok")
        .boolean(status == 0)
        .key("message")
        .text(status == 0 ? out.str() : err.str())
        .end_object();
    res.status = status == 0 ? 200 : status == 2 ? 400 : 503;
    res.set_content(j.str(), "application/json");
  }

  // --- event streams ---------------------------------------------------

  bool pending(const Cursor& c) const {
    return !c.greeted || c.state_version != state_version_ ||
           c.paper_generation != paper_generation_ || c.paper_end != paper_end_;
  }

  // The events that take `c` to what is published now (under mutex_).
  std::string events_for(Cursor& c) {
    std::string out;
    // A page loaded from an earlier server (its token is no good here)
    // knows it by the instance and loads again.
    if (!c.greeted) out += "retry: 2000\nevent: hello\ndata: \"" + instance_ + "\"\n\n";
    if (!c.greeted || c.state_version != state_version_) {
      out += "event: state\ndata: " + state_ + "\n\n";
    }
    if (!c.greeted || c.paper_generation != paper_generation_ || c.paper_end != paper_end_) {
      bool whole =
          !c.greeted || c.paper_generation != paper_generation_ || c.paper_end < paper_base_;
      std::string_view text = paper_;
      if (!whole) text.remove_prefix(static_cast<std::size_t>(c.paper_end - paper_base_));
      JsonWriter j;
      j.begin_object().key("reset").boolean(whole).key("text").text(text).end_object();
      out += "event: paper\ndata: " + j.str() + "\n\n";
    }
    c.greeted = true;
    c.state_version = state_version_;
    c.paper_generation = paper_generation_;
    c.paper_end = paper_end_;
    return out;
  }

  // One turn of a stream: waits for a change (or the heartbeat's time) and
  // writes it; false ends the stream (the view stops, or the page went).
  bool stream(Cursor& c, httplib::DataSink& sink) {
    std::string out;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      bool changed =
          changed_.wait_for(lock, options_.heartbeat, [&] { return stopping_ || pending(c); });
      if (stopping_) return false;
      out = changed ? events_for(c) : std::string(": still here\n\n");
    }
    return sink.write(out.data(), out.size());
  }

  // --- watching the files ----------------------------------------------

  void poke() {
    if (watch_) watch_->poke();
  }

  void watch() {
    int look_ms = watch_->notices() ? kLookMs : kLookWithoutInotifyMs;
    for (;;) {
      FileWatch::Woke woke = watch_->wait(look_ms, static_cast<int>(kSettleQuiet.count()),
                                          static_cast<int>(kSettleMost.count()));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      if (woke != FileWatch::Woke::kOther) refresh();
    }
  }

  void refresh() {
    bool changed = refresh_paper();
    changed |= refresh_state();
    if (changed) changed_.notify_all();
  }

  // The printer's memory, opened as torvi-emu's commands open it (again
  // when the file was replaced), then read in a reader's transaction.
  bool refresh_state() {
    std::uint64_t identity = file_identity(options_.printer.database);
    if (printer_ && (identity == 0 || identity != printer_inode_)) printer_.reset();
    std::string problem;
    if (!printer_) {
      printer_ = TorviPrinter::open(options_.printer, problem);
      if (printer_) printer_inode_ = file_identity(options_.printer.database);
    }
    std::optional<std::string> document;
    if (printer_) document = state_document(*printer_, problem);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!document) {
      // Keep showing what was read last; say why only when nothing was.
      if (!state_.empty() && state_.find("\"error\"") == std::string::npos) return false;
      JsonWriter j;
      j.begin_object().key("error").text(problem).end_object();
      document = j.str();
    }
    if (*document == state_) return false;
    state_ = std::move(*document);
    ++state_version_;
    return true;
  }

  // The new whole lines of the roll (the roll again when it was emptied
  // or replaced).
  bool refresh_paper() {
    ReadOnlyFile roll;
    bool opened = roll.open(options_.printer.paper);
    std::uint64_t size = opened ? roll.size() : 0;
    std::uint64_t inode = opened ? roll.identity() : 0;
    bool restart = inode != paper_inode_ || size < read_end_;
    if (!restart && read_end_ > 0) {
      // A roll emptied and printed again past where it was, between two
      // looks: the last byte read is then (most likely) no line end.
      char end = 0;
      restart = roll.read_at(read_end_ - 1, &end, 1) != 1 || end != '\n';
    }
    std::uint64_t from = restart ? (size > kPaperKept ? size - kPaperKept : 0) : read_end_;
    std::string fresh;
    if (opened && size > from) {
      fresh.resize(static_cast<std::size_t>(size - from));
      fresh.resize(roll.read_at(from, fresh.data(), fresh.size()));
    }
    // Whole lines only: a line being written waits for the next look.
    std::size_t last = fresh.rfind('\n');
    fresh.resize(last == std::string::npos ? 0 : last + 1);
    std::size_t skip = 0;
    if (restart && from > 0) {
      std::size_t first = fresh.find('\n');
      skip = first == std::string::npos ? fresh.size() : first + 1;
    }
    if (!restart && fresh.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (restart) {
      paper_inode_ = inode;
      ++paper_generation_;
      paper_ = fresh.substr(skip);
      paper_base_ = from + skip;
    } else {
      paper_ += fresh;
    }
    read_end_ = from + fresh.size();
    paper_end_ = read_end_;
    if (paper_.size() > 2 * kPaperKept) {
      std::size_t cut = paper_.find('\n', paper_.size() - kPaperKept);
      cut = cut == std::string::npos ? 0 : cut + 1;
      paper_.erase(0, cut);
      paper_base_ += cut;
    }
    return true;
  }

  WebOptions options_;
  const std::string token_;
  const std::string instance_;  // which start of the server a page came from
  std::set<std::string> allowed_names_;
  ViewServer server_;
  socket_t listen_socket_ = INVALID_SOCKET;
  int port_ = -1;
  std::unique_ptr<FileWatch> watch_;
  std::thread listener_;
  std::thread watcher_;
  std::atomic<std::size_t> streams_{0};

  // The watcher's own.
  std::unique_ptr<TorviPrinter> printer_;
  std::uint64_t printer_inode_ = 0;
  std::uint64_t paper_inode_ = ~std::uint64_t{0};
  std::uint64_t read_end_ = 0;

  // What the streams send, under mutex_; changed_ tells them it moved.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  mutable std::condition_variable streams_changed_;
  bool stopping_ = false;
  std::string state_;
  std::uint64_t state_version_ = 0;
  std::string paper_;  // the roll's end, code page 850
  std::uint64_t paper_base_ = 0;
  std::uint64_t paper_end_ = 0;
  std::uint64_t paper_generation_ = 0;
};

std::unique_ptr<WebView> WebView::start(WebOptions options, std::string& problem) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (!impl->start(problem)) return nullptr;
  return std::unique_ptr<WebView>(new WebView(std::move(impl)));
}

WebView::WebView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebView::~WebView() = default;

int WebView::port() const { return impl_->port(); }
std::string WebView::url() const { return impl_->url(); }
const std::string& WebView::token() const { return impl_->token(); }
std::size_t WebView::open_streams() const { return impl_->open_streams(); }
bool WebView::wait_open_streams(std::size_t count, std::chrono::milliseconds within) const {
  return impl_->wait_open_streams(count, within);
}

}  // namespace tamiro::emulator
