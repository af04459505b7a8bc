#include "emulator/web/web_view.h"

#include <httplib.h>

#include <algorithm>
#include <thread>

#include "emulator/web/connection_guard.h"
#include "emulator/web/host_check.h"
#include "emulator/web/view_feed.h"
#include "emulator/web/view_routes.h"
#include "emulator/web/view_system.h"
#include "emulator/web/view_watch.h"

namespace tamiro::emulator {

namespace {

constexpr int kListenBacklog = 128;
// Threads beside the streams and the connections being read.
constexpr std::size_t kThreadsBesideStreams = 32;

}  // namespace

class WebView::Impl {
 public:
  explicit Impl(WebOptions options)
      : options_(std::move(options)),
        hosts_(options_.host, options_.allowed_hosts),
        feed_(make_token().substr(0, 8), options_.heartbeat, options_.max_streams),
        watch_(options_.printer, feed_),
        routes_(feed_, hosts_, make_token(), feed_.instance(), options_.act,
                [this] { watch_.poke(); }),
        server_(options_.request_time, options_.max_waiting, options_.max_waiting_per_address,
                options_.local_places) {}

  ~Impl() { stop(); }

  bool start(std::string& problem) {
    if (!watch_.prepare(problem)) return false;
    // Every open stream holds a thread, and so may every connection still
    // being read (max_waiting of all addresses, local_places of local
    // readers: slow clients); the rest serve pages, states and clicks, and
    // turn away connections beyond the caps.
    std::size_t threads =
        options_.max_streams + options_.max_waiting + options_.local_places + kThreadsBesideStreams;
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
    routes_.install(server_);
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
    routes_.set_port(port_);
    // The library listens with a short queue; fifty pages opened at once
    // must not wait for a SYN to be sent again.
    if (listen_socket_ != INVALID_SOCKET) ::listen(listen_socket_, kListenBacklog);
    watch_.start();
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    // The library's stop() does nothing before its loop runs: wait for it,
    // so a view stopped at once still stops.
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void stop() {
    if (feed_.stopping()) return;
    feed_.stop();
    watch_.poke();
    server_.stop();
    server_.close_connections();
    if (listener_.joinable()) listener_.join();
    watch_.stop();
  }

  int port() const { return port_; }
  std::string url() const { return "http://" + host_for_url() + ":" + std::to_string(port_) + "/"; }
  const std::string& token() const { return routes_.token(); }
  std::size_t open_streams() const { return feed_.open_streams(); }
  bool wait_open_streams(std::size_t count, std::chrono::milliseconds within) const {
    return feed_.wait_open_streams(count, within);
  }

 private:
  std::string host_for_url() const {
    return options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  }

  WebOptions options_;
  HostCheck hosts_;
  ViewFeed feed_;
  ViewWatch watch_;
  ViewRoutes routes_;
  ViewServer server_;
  socket_t listen_socket_ = INVALID_SOCKET;
  int port_ = -1;
  std::thread listener_;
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
