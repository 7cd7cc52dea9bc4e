/*
 * Splits an address into scheme, host and origin, and decides whether the updater may use it.
 * parse_address refuses doubtful characters first, then isolates the authority and validates host
 * and port separately, so an origin is built only from checked parts. allowed_address works on
 * that result and relies on its lower-case scheme and bracket-free host.
 */
#include "update/url.hpp"

#include <arpa/inet.h>

#include "error/ascii.hpp"

namespace velnor::update {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// scheme = letter *( letter / digit / "+" / "-" / "." )
bool valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s.front())) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A name or an IPv4 address: ASCII letters, digits, '-', '.' and '_' only, so that
// nothing in the host can change where the origin points.
bool valid_name(std::string_view h) {
  if (h.empty()) return false;
  for (char c : h) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool valid_port(std::string_view p) {
  // Five digits at most keep the value at 99999 or below, so the sum cannot overflow before the
  // range test. Leading zeros pass: "00080" is 80.
  if (p.empty() || p.size() > 5) return false;
  unsigned value = 0;
  for (char c : p) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

// Only what an address for the updater and the feedback needs: scheme://host[:port] and
// anything after it; user names, spaces, control bytes and malformed hosts or ports are refused.
std::optional<Address> parse_address(std::string_view text) {
  for (char ch : text) {
    // Without the cast, bytes above 0x7f could be negative where char is signed and be taken for
    // control bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  const auto colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!valid_scheme(scheme)) return std::nullopt;
  const std::string_view rest = text.substr(colon + 3);
  // The authority ends at the first of these characters, or with the text: "host:8443/a?b" gives
  // "host:8443". An '@' in the path is therefore accepted, and only one before it is refused.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::string_view port;
  bool has_port = false;
  std::string written_host;  // the host as it goes into the origin
  // An IPv6 address has colons of its own, so the port is looked for only after the closing
  // bracket.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    in6_addr v6{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      has_port = true;
    }
    written_host = "[" + std::string(host) + "]";
  } else {
    // Splits at the first colon; a second one ends up in the port and fails there as a non-digit.
    const auto sep = authority.find(':');
    host = authority.substr(0, sep);
    if (sep != std::string_view::npos) {
      port = authority.substr(sep + 1);
      has_port = true;
    }
    if (!valid_name(host)) return std::nullopt;
    written_host = std::string(host);
  }
  // has_port tells "host:" from "host": the first has an empty port and is refused.
  if (has_port && !valid_port(port)) return std::nullopt;

  Address a;
  a.scheme = ascii_lower(scheme);
  a.host = std::string(host);
  a.origin = a.scheme + "://" + written_host;
  // The port is kept as written, even when it is the scheme's default, so origins with and without
  // ":443" differ as text.
  if (has_port) a.origin += ":" + std::string(port);
  return a;
}

// Judges the text alone, with no name lookup: another name that resolves to this computer is not
// loopback here. IPv6 hosts must come without brackets.
bool is_loopback_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool allowed_address(const Address& address) {
  if (address.scheme == "https") return true;
  return address.scheme == "http" && is_loopback_host(address.host);
}

}  // namespace velnor::update
