/*
 * Answers the live view's requests. The handler that runs before routing checks each one against
 * HostCheck, and what passes goes to a route. Reading routes send built-in assets or what ViewFeed
 * holds; the two POST routes check their parameters and hand a list of words to act(), which
 * checks the token, runs the action and reports its outcome as JSON. The handlers keep references
 * to this object and to the server, so both must outlive the serving.
 */
#include "emulator/web/view_routes.h"

#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string_view>

#include "emulator/web/view_system.h"
#include "emulator/web/web_assets.h"
#include "emulator/web/web_json.h"
#include "wire/hex.h"

namespace tamiro::emulator {

namespace {

// Compares two texts in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  // A different length is told at once; with equal lengths the loop runs to the end and diff
  // gathers every differing bit.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the mark is not
  // replaced again. The mark must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// True when the library reads a body after the request's headers.
bool has_body(const httplib::Request& req) {
  // A chunked body comes without a Content-Length, so either header can announce one.
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

}  // namespace

std::string make_token() {
  unsigned char bytes[16] = {};
  if (!system_random(bytes, sizeof bytes)) {
    // A token that others could guess would let any page change the
    // printer: without the system's source, the library's.
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  // Two digits for each of the 16 bytes make 32.
  return hex::joined(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

void ViewRoutes::refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content("torvi-emu: " + why + "\n", "text/plain; charset=utf-8");
}

void ViewRoutes::install(ViewServer& server) {
  server.set_pre_routing_handler(
      [this, &server](const httplib::Request& req, httplib::Response& res) {
        // Read whole (a request with a body is read whole when its route
        // begins): the connection no longer counts against its address.
        if (!has_body(req)) server.request_read(req.remote_addr, req.remote_port);
        std::string why;
        // Until set_port() is called port_ is -1, which no Host header can match, so every request
        // is refused.
        if (hosts_.allowed(req, port_, why)) return httplib::Server::HandlerResponse::Unhandled;
        refuse(res, 403, why);
        // Handled ends the request here, and no route runs after it.
        return httplib::Server::HandlerResponse::Handled;
      });
  server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    std::string page = replace_all(std::string(web_assets::kIndexHtml), "@TOKEN@", token_);
    // The parameter just chooses between two fixed texts; what the request sent never gets into
    // the page.
    page = replace_all(std::move(page), "@LANG@",
                       req.get_param_value("lang") == "en" ? "en" : "pt-BR");
    page = replace_all(std::move(page), "@INSTANCE@", instance_);
    res.set_content(page, "text/html; charset=utf-8");
  });
  server.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(web_assets::kAppJs), "text/javascript; charset=utf-8");
  });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(web_assets::kStyleCss), "text/css; charset=utf-8");
  });
  // Both names get the same SVG, whichever the browser asks for.
  server.Get(R"(/favicon\.(svg|ico))", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(web_assets::kFaviconSvg), "image/svg+xml");
  });
  server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed_.state(), "application/json");
  });
  server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    // The stream is counted before its response begins, so a refused one must not reach the
    // callback that counts it out.
    if (!feed_.open_stream()) {
      refuse(res, 503, "too many pages are open");
      return;
    }
    // Shared because the provider is called long after this handler has returned, and each call
    // must find the position the last one left.
    auto cursor = std::make_shared<Cursor>();
    // Asks a buffering proxy in between to pass events on as they come.
    res.set_header("X-Accel-Buffering", "no");
    // The library calls the provider again and again, and each call may block for up to the
    // heartbeat's time. The last callback runs when the response is done, well or badly, and gives
    // the place back.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink& sink) {
          // One turn of a stream: false ends it (the view stops, or the
          // page went).
          std::optional<std::string> out = feed_.next(*cursor);
          return out && sink.write(out->data(), out->size());
        },
        [this](bool) { feed_.stream_ended(); });
  });
  server.Post("/api/fault", [this, &server](const httplib::Request& req, httplib::Response& res) {
    // The body has been read by the time a route's handler runs, so a request that has one is
    // reported here rather than before routing.
    server.request_read(req.remote_addr, req.remote_port);
    static const std::set<std::string> kKinds = {
        "paper-out", "paper-low", "paper-ok", "mechanism", "mechanism-ok", "busy",
        "no-answer", "nak",       "noise",    "corrupt",   "error",        "clear"};
    std::string kind = req.get_param_value("kind");
    std::vector<std::string> words = {"fault", kind};
    // The parameters are checked before act() looks at the token, so an unknown kind gets 400 even
    // without one.
    if (kKinds.count(kind) == 0) return refuse(res, 400, "no fault \"" + kind + "\"");
    if (req.has_param("arg")) {
      std::string arg = req.get_param_value("arg");
      // "250" passes; "-1", an empty argument and six digits are refused.
      if (!all_digits(arg, 5)) return refuse(res, 400, "the fault's argument is a number");
      words.push_back(arg);
    }
    act(req, res, std::move(words));
  });
  server.Post("/api/drawer", [this, &server](const httplib::Request& req, httplib::Response& res) {
    server.request_read(req.remote_addr, req.remote_port);
    std::string how = req.get_param_value("how");
    if (how != "open" && how != "close") return refuse(res, 400, "the drawer opens or closes");
    act(req, res, {"drawer", how});
  });
}

void ViewRoutes::act(const httplib::Request& req, httplib::Response& res,
                     std::vector<std::string> words) {
  // Comes before anything is changed. A page of another site cannot add such a header of its own
  // without the browser first asking this server for leave.
  if (!same_secret(req.get_header_value("X-Torvi-Token"), token_)) {
    return refuse(res, 403, "the request does not carry this view's token");
  }
  // An empty function means a view that just shows.
  if (!act_) return refuse(res, 501, "this view changes nothing");
  std::ostringstream out, err;
  int status = act_(words, out, err);
  // Runs whatever the status was, and before the answer is built.
  if (after_act_) after_act_();
  JsonWriter j;
  j.begin_object()
      .key("ok")
      .boolean(status == 0)
      .key("message")
      .text(status == 0 ? out.str() : err.str())
      .end_object();
  // Status 0 gives 200 with the action's output as the message. Status 2 gives 400 and any other,
  // such as 1, gives 503, both with its error text.
  res.status = status == 0 ? 200 : status == 2 ? 400 : 503;
  res.set_content(j.str(), "application/json");
}

}  // namespace tamiro::emulator
