// The assistant server: MCP over HTTP/1.1 on one port of 127.0.0.1, path /mcp, bearer
// token required. Every request passes the gate (mcp/gate.hpp), then the handler
// (mcp/handler.hpp); tools go on to the page through the request table. Stopping ends
// idle and half-sent connections at once and lets answers in flight finish first.
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "data/data_dirs.hpp"
#include "mcp/mcp_state.hpp"
#include "mcp/one_shot.hpp"
#include "mcp/requests.hpp"

namespace velnor {

struct Settings {
  std::filesystem::path info_path;   // mcp.json
  std::filesystem::path token_path;  // mcp-token
  std::vector<std::uint16_t> ports{47210, 27210, 17210};  // tried before any free port
  std::chrono::milliseconds timeout{30000};  // a forwarded request's wait for the page

  // Connection limits; tests shorten the times and bring their own clock. A client
  // without the token can hold a connection only briefly: its first request head must
  // arrive soon after it connects, and at the limit the connection that has waited
  // longest without a request in hand gives way to the new one.
  std::chrono::milliseconds head_timeout{5000};      // a whole head, from the connection or the head's first byte
  std::chrono::milliseconds idle_timeout{60000};     // between two requests of a kept connection
  std::chrono::milliseconds request_timeout{30000};  // a request's body, and its answer's writing
  std::size_t max_connections = 64;                  // past it, only when none can give way: 503
  std::chrono::milliseconds displaced_grace{1000};   // for the request of a connection that gave way
  std::shared_ptr<Deadlines> deadlines = runtime_deadlines();

  static Settings from(const DataDirs& dirs);
};

class Server final : public McpServer {
 public:
  struct Shared;  // what the accept loop and every connection hold

  // Binds the first free port of the settings (else any), prepares the token and
  // mcp.json, and starts serving on `executor`. Nothing is left listening on failure.
  static Result<std::shared_ptr<Server>> start(Settings settings, std::unique_ptr<Webview> webview,
                                               boost::asio::any_io_executor executor);

  std::uint16_t port() const override { return port_; }
  std::string token() const override;
  Result<std::string> regenerate_token() override;
  void respond(std::uint64_t id, nlohmann::json value) override;
  boost::asio::awaitable<void> shutdown() override;

  Requests& requests() { return *requests_; }

  Server(Settings settings, std::uint16_t port, std::shared_ptr<Requests> requests,
         std::shared_ptr<Shared> shared, std::shared_ptr<OneShot<bool>> served);
  ~Server() override;

 private:
  Settings settings_;
  std::uint16_t port_;
  std::shared_ptr<Requests> requests_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<OneShot<bool>> served_;  // settled when the accept loop has ended
};

}  // namespace velnor
