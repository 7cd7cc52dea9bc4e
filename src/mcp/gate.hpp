// What every HTTP request of the assistant server passes before its body is read:
// the gate (origin, token, path) and then the transport's own rules (method, host,
// protocol version, media types). A request that fails gets a refusal: a short
// JSON-RPC error from the core itself. No socket or HTTP library is named here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor {

// The largest body the server reads.
inline constexpr std::size_t kBodyLimit = 1048576;

// The head of one request, fields in the order received.
struct RequestHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> fields;

  // The first field of that name, ASCII case ignored.
  const std::string* field(std::string_view name) const;
};

// One HTTP answer.
struct HttpAnswer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

struct Refusal {
  unsigned status = 400;
  std::string message;
  bool operator==(const Refusal&) const = default;
};

// The refusal's answer: `{"error":{"code":-32000,"message":...},"id":null,"jsonrpc":"2.0"}`
// as application/json, with `WWW-Authenticate: Bearer` for 401 and `Allow: POST` for 405.
HttpAnswer refusal(unsigned status, std::string_view message);

// The request target's path without its query; an empty path is "/".
std::string_view target_path(std::string_view target);

// A head that HTTP/1.1 refuses before anything else is looked at: more than one Host
// (400). The connection is closed after its refusal.
std::optional<Refusal> malformed_head(const RequestHead& head);

// Origin, then token, then path; nothing when the request may go on.
std::optional<Refusal> gate_check(const RequestHead& head, std::uint16_t port, std::string_view token);

// The transport's rules for what passed the gate: POST only, a loopback Host, a known
// protocol version, a JSON body, an Accept that allows JSON (the only kind of answer).
std::optional<Refusal> transport_check(const RequestHead& head);

// The refusal of a body over kBodyLimit.
Refusal too_large();

}  // namespace velnor
