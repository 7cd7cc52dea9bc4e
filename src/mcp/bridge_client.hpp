// The bridge's HTTP client: one blocking POST per message on a fresh connection to
// 127.0.0.1, the whole answer read until the server closes, then split into status,
// headers and body. Plain POSIX sockets; no HTTP library.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace velnor::bridge {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  std::uint16_t status = 0;
  Headers headers;   // in the order received, names and values trimmed
  std::string body;  // decoded when the answer was chunked

  // The first header of that name, ASCII case ignored.
  const std::string* header(std::string_view name) const;
  // The JSON text of the body: the body itself, or the first non-empty data line of
  // an event stream (possibly empty).
  std::string json_body() const;
};

// The headers the bridge sends with each message, in order.
Headers request_headers(std::string_view token, const std::optional<std::string>& session,
                        const std::optional<std::string>& protocol);

// The request head, byte for byte: request line, Host, Connection: close,
// Content-Length, the given headers, an empty line.
std::string request_head(std::uint16_t port, std::string_view path, const Headers& headers,
                         std::size_t body_length);

// Splits a whole answer. Failures (Io): "incomplete answer", "no status line",
// "broken chunked body".
Result<Response> parse_response(std::string_view bytes);

// POSTs `body` to 127.0.0.1:port. `limit` bounds the connect and every wait for the
// socket; `total`, when given, also bounds the whole exchange. A failure is the
// system's error (Io) or one of parse_response's.
Result<Response> post(std::uint16_t port, std::string_view path, const Headers& headers,
                      std::string_view body, std::chrono::milliseconds limit,
                      std::optional<std::chrono::milliseconds> total = std::nullopt);

}  // namespace velnor::bridge
