// The parts of an address the updater and the page's security policy need: its scheme,
// its host and its origin, and whether plain HTTP may be used (only to this computer).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velnor::update {

struct Address {
  std::string scheme;  // lower case: "https", "http", …
  std::string host;    // as written, without brackets for IPv6
  std::string origin;  // scheme://host[:port]
};

std::optional<Address> parse_address(std::string_view url);

// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// HTTPS anywhere, plain HTTP to the loopback interface only; nothing else.
bool allowed_address(const Address& address);

}  // namespace velnor::update
