#include "mcp/mcp_state.hpp"

#include <chrono>
#include <system_error>

#include "mcp/auth.hpp"
#include "mcp/bridge_client.hpp"
#include "mcp/listener_owner.hpp"

namespace velnor {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// True when a ping with the token gets a JSON-RPC result from the port in time.
bool answers_ping(const auth::McpFile& file, std::chrono::milliseconds within) {
  auto answer = bridge::post(file.port, "/mcp", bridge::request_headers(file.token, {}, {}),
                             R"({"jsonrpc":"2.0","id":1,"method":"ping"})", within, within);
  if (!answer) return false;
  auto doc = nlohmann::json::parse(answer->json_body(), nullptr, false);
  return doc.is_object() && doc.contains("result") && doc.value("jsonrpc", "") == "2.0";
}

}  // namespace

void remove_stale_file(const fs::path& mcp_file) {
  auto file = auth::read_file(mcp_file);
  if (!file) {
    remove_quietly(mcp_file);
    return;
  }
  if (listener_owner(file->port) == ListenerOwner::Us &&
      answers_ping(*file, std::chrono::milliseconds(300))) {
    return;
  }
  remove_quietly(mcp_file);
}

asio::awaitable<void> McpState::stop() {
  auto guard = co_await lock.lock();
  auto running = std::exchange(server, nullptr);
  if (!running) co_return;
  // Another run may have announced itself meanwhile; its file is not ours to delete.
  if (auto file = auth::read_file(mcp_file); file && file->port == running->port()) {
    remove_quietly(mcp_file);
  }
  co_await running->shutdown();
}

}  // namespace velnor
