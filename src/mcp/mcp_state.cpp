#include "mcp/mcp_state.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "error/json_depth.hpp"
#include <sstream>
#include <system_error>

namespace velnor {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

// True when a TCP connection to 127.0.0.1:port succeeds within `timeout`.
bool answers_on_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::steady_timer timer(io, timeout);
  bool connected = false;
  socket.async_connect({asio::ip::address_v4::loopback(), port}, [&](const boost::system::error_code& ec) {
    connected = !ec;
    timer.cancel();
  });
  timer.async_wait([&](const boost::system::error_code& ec) {
    if (!ec) socket.close();
  });
  io.run();
  boost::system::error_code ignored;
  socket.close(ignored);
  return connected;
}

}  // namespace

std::uint16_t announced_port(const std::string& text) {
  if (nests_deeper_than(text)) return 0;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return 0;
  auto port = doc.find("port");
  auto token = doc.find("token");
  if (port == doc.end() || token == doc.end() || !token->is_string()) return 0;
  if (!port->is_number_unsigned()) return 0;
  auto value = port->get<std::uint64_t>();
  if (value == 0 || value > std::numeric_limits<std::uint16_t>::max()) return 0;
  return static_cast<std::uint16_t>(value);
}

void remove_stale_file(const fs::path& mcp_file) {
  auto text = read_text(mcp_file);
  if (text) {
    std::uint16_t port = announced_port(*text);
    if (port != 0 && answers_on_loopback(port, std::chrono::milliseconds(300))) return;
  } else if (!fs::exists(mcp_file)) {
    return;
  }
  std::error_code ignored;
  fs::remove(mcp_file, ignored);
}

asio::awaitable<void> McpState::stop() {
  auto guard = co_await lock.lock();
  auto running = std::exchange(server, nullptr);
  if (!running) co_return;
  if (auto text = read_text(mcp_file); text && announced_port(*text) == running->port()) {
    std::error_code ignored;
    fs::remove(mcp_file, ignored);
  }
  co_await running->shutdown();
}

}  // namespace velnor
