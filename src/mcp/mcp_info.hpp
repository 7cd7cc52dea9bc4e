// How assistants reach a running server, as the start, info and regeneration commands
// answer it: the HTTP address, the port, the token and the bridge's command line.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velnor {

struct McpInfo {
  std::string url;                   // "http://127.0.0.1:{port}/mcp"
  std::uint16_t port = 0;
  std::string token;
  std::vector<std::string> command;  // this executable's path, then "--mcp"

  // Never fails: an executable path that cannot be had is "Velnor".
  static McpInfo make(std::uint16_t port, std::string token);

  // Compact JSON with the keys url, port, token, command in that order.
  nlohmann::ordered_json to_json() const;
};

}  // namespace velnor
