#include "mcp/listener_owner.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velnor {

namespace {

constexpr std::string_view kListen = "0A";

// Local addresses, as the tables print them, that a connection to 127.0.0.1 reaches.
bool takes_loopback(std::string_view address) {
  return address == "0100007F" || address == "00000000" ||
         address == "00000000000000000000000000000000" ||
         address == "0000000000000000FFFF00000100007F";
}

std::optional<std::string> read_table(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::vector<uid_t> loopback_listener_uids(std::string_view table, std::uint16_t port) {
  std::vector<uid_t> uids;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (state != kListen) continue;
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    unsigned long listened = 0;
    try {
      listened = std::stoul(local.substr(colon + 1), nullptr, 16);
    } catch (...) {
      continue;
    }
    if (listened != port || !takes_loopback(std::string_view(local).substr(0, colon))) continue;
    try {
      uids.push_back(static_cast<uid_t>(std::stoul(uid)));
    } catch (...) {
      continue;
    }
  }
  return uids;
}

ListenerOwner listener_owner(std::uint16_t port) {
  std::vector<uid_t> uids;
  bool read_any = false;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = read_table(path);
    if (!table) continue;
    read_any = true;
    auto found = loopback_listener_uids(*table, port);
    uids.insert(uids.end(), found.begin(), found.end());
  }
  if (!read_any) return ListenerOwner::Unknown;
  if (uids.empty()) return ListenerOwner::Nobody;
  const uid_t me = ::geteuid();
  for (uid_t uid : uids) {
    if (uid != me) return ListenerOwner::Others;
  }
  return ListenerOwner::Us;
}

}  // namespace velnor
