/*
 * Lets the page control the assistant server kept in McpState. Each handler is a coroutine that
 * register_mcp_commands enters in the table by name. All but stop, which hands over to
 * McpState::stop(), take the state's lock first and keep the guard until they return, so the
 * server they tested for is still the one they use.
 */
#include "mcp/commands.hpp"

#include "data/data_dirs.hpp"
#include "mcp/auth.hpp"
#include "mcp/mcp_info.hpp"
#include "mcp/mcp_state.hpp"
#include "mcp/server.hpp"
#include "mcp/window_events.hpp"

namespace velnor {

namespace {

Answer info_of(const McpServer& server) {
  return Answer::json(McpInfo::make(server.port(), server.token()).to_json());
}

asio::awaitable<Result<Answer>> start(const Call&, Services& services) {
  auto& state = services.state<McpState>();
  auto guard = co_await state.lock.lock();
  // A second start is no error: it answers with the running server's port and token.
  if (state.server) co_return info_of(*state.server);
  auto started = Server::start(Settings::from(services.state<DataDirs>()),
                               std::make_unique<WindowEvents>(services.shell()), services.executor());
  if (!started) co_return std::move(started).error();
  // Reached only after a successful start, so a failed one leaves no server and can be tried
  // again.
  state.server = std::move(started).value();
  co_return info_of(*state.server);
}

asio::awaitable<Result<Answer>> stop(const Call&, Services& services) {
  co_await services.state<McpState>().stop();
  co_return Answer::none();
}

asio::awaitable<Result<Answer>> info(const Call&, Services& services) {
  auto& state = services.state<McpState>();
  auto guard = co_await state.lock.lock();
  if (!state.server) co_return Answer::none();
  co_return info_of(*state.server);
}

asio::awaitable<Result<Answer>> regenerate_token(const Call&, Services& services) {
  auto& state = services.state<McpState>();
  auto guard = co_await state.lock.lock();
  if (!state.server) {
    // Stopped: only the file changes, and the next start uses it.
    auto fresh = auth::replace_token(services.state<DataDirs>().mcp_token_file);
    if (!fresh) co_return std::move(fresh).error();
    co_return Answer::none();
  }
  auto fresh = state.server->regenerate_token();
  if (!fresh) co_return std::move(fresh).error();
  co_return info_of(*state.server);
}

asio::awaitable<Result<Answer>> respond(const Call& call, Services& services) {
  auto& state = services.state<McpState>();
  auto guard = co_await state.lock.lock();
  // Without a server the result is dropped, and the page gets the same empty answer.
  if (state.server) state.server->respond(arg_u64(call, "id"), call.args.at("result"));
  co_return Answer::none();
}

}  // namespace

void register_mcp_commands(CommandTable& table) {
  table.add({"mcp_start", {}, start});
  table.add({"mcp_stop", {}, stop});
  table.add({"mcp_info", {}, info});
  table.add({"mcp_regenerate_token", {}, regenerate_token});
  // The names here must match those that respond reads from the call.
  table.add({"mcp_respond", {{"id", ArgType::U64}, {"result", ArgType::Any}}, respond});
}

}  // namespace velnor
