// The shared state of the assistant connection: the optional running server behind an
// asynchronous lock, held across a start or a stop of the server.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "mcp/async_mutex.hpp"

namespace velnor {

// A running assistant server, as the state sees it.
class McpServer {
 public:
  virtual ~McpServer() = default;
  virtual std::uint16_t port() const = 0;
  // Fail every forwarded request still waiting, cancel the server and wait until its
  // serving task has ended.
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

struct McpState {
  explicit McpState(std::filesystem::path file) : mcp_file(std::move(file)) {}

  AsyncMutex lock;
  std::shared_ptr<McpServer> server;  // guarded by `lock`
  std::filesystem::path mcp_file;     // where a running server announces its port

  // Stop the running server, if any: take it out, delete mcp.json when it still names
  // this server's port, and wait for the server to end. Never fails.
  boost::asio::awaitable<void> stop();
};

// The port named by an mcp.json text, or 0 when the text is not a valid announcement.
std::uint16_t announced_port(const std::string& text);

// Delete an mcp.json unless something answers a loopback connection to its port within
// 300 ms: a file left by a crashed run must not send assistants to a dead port.
void remove_stale_file(const std::filesystem::path& mcp_file);

}  // namespace velnor
