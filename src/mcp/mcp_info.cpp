/*
 * Puts together the address, token and bridge command that a client needs to reach the server, and
 * writes them out as JSON.
 */
#include "mcp/mcp_info.hpp"

#include <filesystem>
#include <system_error>

#include "files/utf8.hpp"

namespace velnor {

namespace {

std::string executable_text() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return "Velnor";
  return files::lossy_utf8(path.native());
}

}  // namespace

McpInfo McpInfo::make(std::uint16_t port, std::string token) {
  return McpInfo{"http://127.0.0.1:" + std::to_string(port) + "/mcp", port, std::move(token),
                 {executable_text(), "--mcp"}};
}

nlohmann::ordered_json McpInfo::to_json() const {
  // The ordered type keeps insertion order; plain nlohmann::json would sort the keys.
  nlohmann::ordered_json out;
  out["url"] = url;
  out["port"] = port;
  out["token"] = token;
  out["command"] = command;
  return out;
}

}  // namespace velnor
