// Whose program listens on a loopback port, asked of the kernel's socket diagnostics,
// else read from its socket tables (/proc/net/tcp and tcp6). The token is only ever
// sent to a port whose listeners all belong to this user.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velnor {

enum class ListenerOwner {
  Nobody,   // nothing listens there for 127.0.0.1
  Us,       // every such listener has our uid
  Others,   // at least one belongs to another user
  Unknown,  // the socket tables cannot be read
};

// The uids of the sockets in one table's text that listen on `port` and take
// connections to 127.0.0.1 (bound to it, to 0.0.0.0, to :: or to ::ffff:127.0.0.1).
std::vector<uid_t> loopback_listener_uids(std::string_view table, std::uint16_t port);

// For this process's uid and the system's tables.
ListenerOwner listener_owner(std::uint16_t port);

}  // namespace velnor
