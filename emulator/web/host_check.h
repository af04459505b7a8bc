// Who may ask the live view: the Host header of every request must name
// the view as a browser reached it (a loopback name, the address the view
// listens on, the address the connection came in by, or a name the user
// allowed), with the view's port; and an Origin, when the browser sends
// one, must be the page's own. So a page of another site cannot reach the
// view through a name of its own pointed at this machine (DNS rebinding),
// on any address, nor send it requests from its own page.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamiro::emulator {

// True when `text` is 1 to `most` decimal digits.
bool all_digits(std::string_view text, std::size_t most);

// "name:port" of a Host header as a lower-case name (an IPv6 address in
// brackets) and a port (80 when none is given); false when it is neither.
bool split_host(std::string_view host, std::string& name, int& port);

// An address as a URL names it: lower case, an IPv6 address in brackets.
std::string url_name(std::string_view host);

class HostCheck {
 public:
  // The view listens on `listen_host`; `allowed_hosts` are the other names
  // it answers to (compared without regard to case).
  HostCheck(std::string listen_host, const std::vector<std::string>& allowed_hosts);

  // True when `req`, which came to the view's `port`, may be answered;
  // otherwise false, with the reason in `why`.
  bool allowed(const httplib::Request& req, int port, std::string& why) const;

 private:
  std::string listen_name_;
  std::set<std::string> allowed_names_;
};

}  // namespace tamiro::emulator
