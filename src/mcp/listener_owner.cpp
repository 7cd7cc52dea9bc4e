#include "mcp/listener_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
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

constexpr unsigned kTcpListen = 10;  // the kernel's TCP_LISTEN state

// The same question asked of the kernel's socket diagnostics, which list the listening
// sockets alone: reading the whole tables costs milliseconds on a busy machine.
bool takes_loopback(int family, const std::uint32_t (&address)[4]) {
  // The words are in network byte order, hence htonl on the constants; an IPv4 address fills only
  // the first of the four.
  if (family == AF_INET) return address[0] == htonl(INADDR_LOOPBACK) || address[0] == 0;
  const bool unspecified = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
  const bool mapped = address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff) &&
                      address[3] == htonl(INADDR_LOOPBACK);
  return unspecified || mapped;
}

// A failure in either family discards what was already collected, so the caller falls back to the
// tables instead of judging a partial list.
std::optional<std::vector<uid_t>> diagnosed_listener_uids(std::uint16_t port) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  std::vector<uid_t> uids;
  bool failed = false;
  for (int family : {AF_INET, AF_INET6}) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // A bit mask indexed by state number: 1 << 10 selects listening sockets and nothing else.
    message.request.idiag_states = 1u << kTcpListen;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      failed = true;
      break;
    }
    bool done = false;
    alignas(nlmsghdr) static thread_local std::array<char, 32768> buffer;
    // A dump may span several datagrams, each holding several messages, and ends with NLMSG_DONE.
    // It is read to that end before the next family is asked on the same socket.
    while (!done && !failed) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = true;
        break;
      }
      std::size_t left = static_cast<std::size_t>(got);
      const char* at = buffer.data();
      while (left >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, at, sizeof header);
        // A length shorter than the header or past the received bytes would send the walk astray,
        // so the rest of this datagram is skipped.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > left) break;
        if (header.nlmsg_type == NLMSG_DONE) {
          done = true;
          break;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
          failed = true;
          break;
        }
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
          inet_diag_msg socket;
          std::memcpy(&socket, at + NLMSG_HDRLEN, sizeof socket);
          // The request names no port, so listeners on other ports arrive too and are sorted out
          // here; the port comes in network byte order.
          if (ntohs(socket.id.idiag_sport) == port && takes_loopback(family, socket.id.idiag_src)) {
            uids.push_back(static_cast<uid_t>(socket.idiag_uid));
          }
        }
        // Messages are padded to 4 bytes, but the last may lack its padding: with length and left
        // both 21, step is 24, and subtracting it would wrap the unsigned left.
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= left) break;
        at += step;
        left -= step;
      }
    }
    if (failed) break;
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return uids;
}

}  // namespace

// Rows with missing fields or unreadable numbers are skipped. For port 8080 a matching row has
// local address 0100007F:1F90 and state 0A.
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
    // Compared as unsigned long, so an oversized number in the text is not cut down to a matching
    // port.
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
  if (auto diagnosed = diagnosed_listener_uids(port)) {
    uids = std::move(*diagnosed);
  } else {
    bool read_any = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      auto table = read_table(path);
      if (!table) continue;
      read_any = true;
      auto found = loopback_listener_uids(*table, port);
      uids.insert(uids.end(), found.begin(), found.end());
    }
    // One readable table is enough for an answer; Unknown is kept for when neither opens.
    if (!read_any) return ListenerOwner::Unknown;
  }
  if (uids.empty()) return ListenerOwner::Nobody;
  const uid_t me = ::geteuid();
  for (uid_t uid : uids) {
    // A single foreign uid decides, even when our own sockets listen there as well.
    if (uid != me) return ListenerOwner::Others;
  }
  return ListenerOwner::Us;
}

}  // namespace velnor
