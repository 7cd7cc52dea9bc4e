// The shared state of the assistant connection: the optional running server behind an
// asynchronous lock, held across a start or a stop of the server and by every command
// that touches it.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "error/error.hpp"
#include "mcp/async_mutex.hpp"

namespace velnor {

// A running assistant server, as the state and the commands see it.
class McpServer {
 public:
  virtual ~McpServer() = default;
  virtual std::uint16_t port() const = 0;
  // A copy of the token in force at the gate.
  virtual std::string token() const = 0;
  // A new token in `mcp-token` and `mcp.json`, then at the gate.
  virtual Result<std::string> regenerate_token() = 0;
  // The page's answer to a forwarded request.
  virtual void respond(std::uint64_t id, nlohmann::json value) = 0;
  // Fail every forwarded request still waiting, end the connections and wait until the
  // serving task has ended.
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

struct McpState {
  explicit McpState(std::filesystem::path file) : mcp_file(std::move(file)) {}

  AsyncMutex lock;
  std::shared_ptr<McpServer> server;  // guarded by `lock`
  std::filesystem::path mcp_file;     // where a running server announces its port

  // Stop the running server, if any: take it out, delete mcp.json when it still names
  // this server's port, and wait for the server to end. Never fails; never waits on
  // the UI thread.
  boost::asio::awaitable<void> stop();
};

// Delete an mcp.json unless its port is served by an assistant server of this user: every
// socket listening there for 127.0.0.1 belongs to us, and a `ping` with the file's token
// gets a JSON-RPC result within 300 ms. The token never goes to another user's program.
void remove_stale_file(const std::filesystem::path& mcp_file);

}  // namespace velnor
