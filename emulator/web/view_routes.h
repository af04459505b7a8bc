// The live view's routes: the page (its token and instance put in), its
// script, styles and icon, the printer's state (GET /api/state), the event
// stream (GET /events, view_feed.h) and the changes a page may ask for
// (POST /api/fault, POST /api/drawer), which must carry the token the page
// got (X-Torvi-Token) and are carried out through the view's `act`. Before
// any route, the request is let go by the connection guard (it has been
// read whole) and checked by the Host and Origin checks.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/web/connection_guard.h"
#include "emulator/web/host_check.h"
#include "emulator/web/view_feed.h"
#include "emulator/web/web_view.h"

namespace tamiro::emulator {

// 32 hexadecimal digits from the system's random source.
std::string make_token();

class ViewRoutes {
 public:
  // `after_act` is called after each change carried out (the file watch
  // looks again at once).
  ViewRoutes(ViewFeed& feed, const HostCheck& hosts, std::string token, std::string instance,
             WebAction act, std::function<void()> after_act)
      : feed_(feed),
        hosts_(hosts),
        token_(std::move(token)),
        instance_(std::move(instance)),
        act_(std::move(act)),
        after_act_(std::move(after_act)) {}

  // The port the view listens on, once bound (before the first request).
  void set_port(int port) { port_ = port; }
  const std::string& token() const { return token_; }

  void install(ViewServer& server);

 private:
  static void refuse(httplib::Response& res, int status, const std::string& why);
  // Carries out a change the page asked for, with the token the page got.
  void act(const httplib::Request& req, httplib::Response& res, std::vector<std::string> words);

  ViewFeed& feed_;
  const HostCheck& hosts_;
  const std::string token_;
  const std::string instance_;
  const WebAction act_;
  const std::function<void()> after_act_;
  int port_ = -1;
};

}  // namespace tamiro::emulator
