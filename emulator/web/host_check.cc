/*
 * Decides from its Host and Origin headers whether a request may be answered, and parses the
 * address to listen on. allowed() cuts the Host header with split_host() and compares the result
 * in one spelling, lower case with an IPv6 address in brackets. url_name() brings the listening
 * address, the allowed names and the connection's local address to that same spelling. The digits
 * of a port pass all_digits() before std::stoi sees them, so the conversion cannot throw.
 */
#include "emulator/web/host_check.h"

#include <cctype>

#include "emulator/web/web_view.h"

namespace tamiro::emulator {

bool all_digits(std::string_view text, std::size_t most) {
  // The limit keeps std::stoi in range: five digits come to 99999 at most.
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool split_host(std::string_view host, std::string& name, int& port) {
  if (host.empty() || host.size() > 255) return false;
  std::size_t colon = host.rfind(':');
  std::size_t bracket = host.rfind(']');
  port = 80;
  // A colon inside the brackets belongs to the IPv6 address: "[::1]" keeps port 80, while
  // "[::1]:8080" has its last colon after the bracket and gives 8080.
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

std::string url_name(std::string_view host) {
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Expects an address without brackets: "::1" becomes "[::1]", but brackets already there would
  // be doubled.
  return name.find(':') != std::string::npos ? "[" + name + "]" : name;
}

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
  // The brackets come off here because url_name() puts them on again.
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

HostCheck::HostCheck(std::string listen_host, const std::vector<std::string>& allowed_hosts)
    : listen_name_(url_name(listen_host)) {
  for (const std::string& name : allowed_hosts) allowed_names_.insert(url_name(name));
}

bool HostCheck::allowed(const httplib::Request& req, int port, std::string& why) const {
  const std::string host = req.get_header_value("Host");
  std::string name;
  int host_port = 0;
  bool known =
      split_host(host, name, host_port) && host_port == port &&
      ((name.size() > 2 && name.front() == '[' && name.back() == ']'
            ? is_loopback_address(name.substr(1, name.size() - 2))
            : is_loopback_address(name)) ||
       name == listen_name_ || name == url_name(req.local_addr) || allowed_names_.count(name) != 0);
  if (!known) {
    why =
        "this view answers only to its own addresses, localhost and the names allowed with "
        "--allow-host, not to \"" +
        host + "\"";
    return false;
  }
  // A request without an Origin passes. The comparison takes the Host text as it was sent, port
  // included, not the lower-case name.
  if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
    why = "requests from another site's page are refused";
    return false;
  }
  return true;
}

}  // namespace tamiro::emulator
