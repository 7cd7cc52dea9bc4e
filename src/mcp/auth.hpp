// The assistant's credentials: the bearer token and its file `mcp-token`, the connection
// file `mcp.json`, the private write that stores both, and the gate's two readers of
// request headers. Nothing written here is ever readable by another user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "identity/identity.hpp"

namespace velnor::auth {

// What `mcp.json` holds: the port of the running server on 127.0.0.1 and its token.
struct McpFile {
  std::uint16_t port = 0;
  std::string token;
  bool operator==(const McpFile&) const = default;
};

// The token in `mcp-token` when the file holds 64 hexadecimal digits (white space around
// them allowed) and only its owner may read it; otherwise a new token replaces the file.
Result<std::string> load_or_create_token(const std::filesystem::path& path,
                                         const EntropySource& entropy = system_entropy);

// 32 fresh random bytes as 64 lowercase hexadecimal digits, stored at `path`.
Result<std::string> replace_token(const std::filesystem::path& path,
                                  const EntropySource& entropy = system_entropy);

// Stores `bytes` at `path` through "<name>.writing" beside it: the temporary file is made
// new (a leftover one is removed first) with mode 0600, synced, and renamed over the
// target. A missing folder is made with mode 0700. On failure the target is unchanged.
Status write_private(const std::filesystem::path& path, std::string_view bytes);

// `{"port":N,"token":"..."}`, compact, stored with write_private.
Status write_file(const std::filesystem::path& path, const McpFile& file);

// The connection file, or nothing when it is missing, unreadable or not exactly one
// object with an integer `port` (0 to 65535) and a string `token`, each given once.
std::optional<McpFile> read_file(const std::filesystem::path& path);
std::optional<McpFile> parse_file(std::string_view text);

// True when the Origin header is the server's own loopback origin, byte for byte.
bool origin_allowed(std::string_view origin, std::uint16_t port);

// The token of an `Authorization: Bearer <token>` value (scheme in any letter case,
// the token trimmed), or nothing.
std::optional<std::string_view> bearer_token(std::string_view header);

// Equal length, then every byte compared with no early exit.
bool tokens_equal(std::string_view given, std::string_view expected);

}  // namespace velnor::auth
