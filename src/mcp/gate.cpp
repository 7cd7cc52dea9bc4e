/*
 * Judges a request by its head alone and returns either a Refusal or nothing. gate_check asks
 * whether the caller may come in, transport_check whether the request has a form the server
 * handles, and the first failed test decides the answer. refusal() turns a status and message into
 * the HTTP answer. Nothing is kept between calls.
 */
#include "mcp/gate.hpp"

#include <nlohmann/json.hpp>

#include "error/ascii.hpp"
#include "mcp/auth.hpp"
#include "mcp/handler.hpp"

namespace velnor {

namespace {

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Visible ASCII and tabs only: anything else in these headers is refused unread.
bool visible_ascii(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// "application/json; charset=utf-8" gives "application/json".
std::string_view media_type(std::string_view value) {
  return trim(value.substr(0, value.find(';')));
}

// True when the Host names the loopback interface, with any port or none.
bool loopback_host(std::string_view host) {
  std::string_view name = host;
  std::string_view rest;
  // An IPv6 address has colons of its own, so the brackets are cut out first: "[::1]:8080" gives
  // the name "[::1]" and the rest ":8080".
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    rest = host.substr(close + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    rest = host.substr(colon);
  }
  if (!rest.empty()) {
    // The rest must be a colon and one to five digits; "localhost:" and "[::1]x" are refused.
    if (rest.size() < 2 || rest.size() > 6 || rest[0] != ':') return false;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  // The whole name is compared, so "localhost.example.com" does not pass.
  return same_ascii_case(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

// True when one media range of the Accept value takes JSON, the one kind of answer
// this server writes (it never opens an event stream).
bool accepts_json(std::string_view accept) {
  while (!accept.empty()) {
    auto comma = accept.find(',');
    std::string_view range = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);

    std::string_view type = media_type(range);
    bool refused = false;  // a quality of zero means "not this"
    for (auto semi = range.find(';'); semi != std::string_view::npos;) {
      auto next = range.find(';', semi + 1);
      // The parameter runs up to the next semicolon, or to the end of the range when there is
      // none.
      std::string_view param = trim(range.substr(semi + 1, next == std::string_view::npos ? next : next - semi - 1));
      if (param.size() >= 2 && ascii_lower(param[0]) == 'q' && param[1] == '=') {
        std::string_view q = param.substr(2);
        // A quality made only of zeros and dots, such as "0" or "0.000", refuses the range; "0.5"
        // does not, nor does an empty value.
        refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
      }
      semi = next;
    }
    // Only this range is ruled out: "text/html;q=0, application/json" still passes through its
    // second range.
    if (refused) continue;
    for (std::string_view ok : {"*/*", "application/*", "application/json"}) {
      if (same_ascii_case(type, ok)) return true;
    }
  }
  return false;
}

}  // namespace

const std::string* RequestHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (same_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

HttpAnswer refusal(unsigned status, std::string_view message) {
  // The id is null because the refusal is made without the request's body, where the id would be.
  nlohmann::json body{{"jsonrpc", "2.0"},
                      {"id", nullptr},
                      {"error", {{"code", -32000}, {"message", std::string(message)}}}};
  // A message can repeat header bytes sent by the client, as the protocol version refusal does.
  // The replace handler keeps dump from throwing when they are not UTF-8.
  HttpAnswer answer{status, {{"Content-Type", "application/json"}},
                    body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  if (status == 401) answer.fields.emplace_back("WWW-Authenticate", "Bearer");
  if (status == 405) answer.fields.emplace_back("Allow", "POST");
  return answer;
}

std::string_view target_path(std::string_view target) {
  // An absolute target ("http://host/mcp") names its path after the authority.
  if (auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
  }
  std::string_view path = target.substr(0, target.find('?'));
  return path.empty() ? std::string_view("/") : path;
}

std::optional<Refusal> malformed_head(const RequestHead& head) {
  // field() returns only the first match, so a second Host would go unnoticed in transport_check.
  std::size_t hosts = 0;
  for (const auto& [name, value] : head.fields) if (same_ascii_case(name, "Host")) ++hosts;
  if (hosts > 1) return Refusal{400, "Bad Request"};
  return std::nullopt;
}

std::optional<Refusal> gate_check(const RequestHead& head, std::uint16_t port, std::string_view token) {
  // A request without an Origin goes on, as programs other than browsers usually send none; it
  // still needs the token.
  if (const std::string* origin = head.field("Origin")) {
    if (!visible_ascii(*origin) || !auth::origin_allowed(*origin, port)) {
      return Refusal{403, "Forbidden: this Origin is not allowed"};
    }
  }
  const std::string* authorization = head.field("Authorization");
  // Stays false for a missing header, unreadable bytes, another scheme or a wrong token, so all of
  // these get the same 401.
  bool passes = false;
  if (authorization && visible_ascii(*authorization)) {
    if (auto given = auth::bearer_token(*authorization)) passes = auth::tokens_equal(*given, token);
  }
  if (!passes) return Refusal{401, "Unauthorized: a valid token is required"};
  // Tested after the token, so a caller without one gets 401 whatever the path.
  if (target_path(head.target) != "/mcp") return Refusal{404, "Not Found"};
  return std::nullopt;
}

std::optional<Refusal> transport_check(const RequestHead& head) {
  if (head.method != "POST") return Refusal{405, "Method Not Allowed"};
  const std::string* host = head.field("Host");
  if (!host || !loopback_host(trim(*host))) return Refusal{403, "Forbidden: this Host is not allowed"};
  // The header may be absent, as on a first message sent before a version is agreed; only an
  // unsupported value is refused.
  if (const std::string* version = head.field("MCP-Protocol-Version")) {
    if (!protocol_supported(*version)) {
      return Refusal{400, "Bad Request: Unsupported MCP-Protocol-Version: " + *version};
    }
  }
  const std::string* type = head.field("Content-Type");
  if (!type || !same_ascii_case(media_type(*type), "application/json")) {
    return Refusal{415, "Unsupported Media Type"};
  }
  // A request without Accept passes, since it states no preference.
  if (const std::string* accept = head.field("Accept")) {
    if (!accepts_json(*accept)) return Refusal{406, "Not Acceptable"};
  }
  return std::nullopt;
}

Refusal too_large() {
  return Refusal{413, "Payload Too Large: request body exceeds " + std::to_string(kBodyLimit) + " bytes"};
}

}  // namespace velnor
