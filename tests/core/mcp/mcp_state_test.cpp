/*
 * Checks which announcement file McpState::stop() deletes, and that AsyncMutex lets one coroutine
 * at a time past its lock. Both tests run their coroutines on the test's own thread, so nothing
 * moves until io.run() is called. The fake server reports its shutdown through a flag that the
 * test owns and that must outlive it.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "mcp/mcp_state.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

struct FakeServer : McpServer {
  std::uint16_t port_;
  bool* stopped;
  FakeServer(std::uint16_t p, bool* s) : port_(p), stopped(s) {}
  std::uint16_t port() const override { return port_; }
  std::string token() const override { return "t"; }
  Result<std::string> regenerate_token() override { return std::string("t"); }
  void respond(std::uint64_t, nlohmann::json) override {}
  asio::awaitable<void> shutdown() override {
    *stopped = true;
    co_return;
  }
};

TEST(McpStateStop, StopsTheServerAndRemovesOnlyItsOwnFile) {
  test::ScratchDir dir;
  asio::io_context io;
  fs::path file = dir.path() / "mcp.json";
  McpState state(file);
  auto stop = [&] {
    // A finished run() leaves the context stopped; without restart() the next run() would return
    // at once and done.get() would block forever.
    io.restart();
    auto done = asio::co_spawn(io, state.stop(), asio::use_future);
    io.run();
    done.get();
  };

  // Without a server: nothing happens, the file of another run stays.
  test::write_bytes(file, R"({"port":5000,"token":"t"})");
  stop();
  EXPECT_TRUE(fs::exists(file));

  bool stopped = false;
  state.server = std::make_shared<FakeServer>(6000, &stopped);
  stop();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(state.server, nullptr);
  EXPECT_TRUE(fs::exists(file));  // names another port: not ours to delete

  stopped = false;
  state.server = std::make_shared<FakeServer>(5000, &stopped);
  stop();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(fs::exists(file));
}

TEST(AsyncMutex, SerialisesTasks) {
  asio::io_context io;
  AsyncMutex mutex;
  int inside = 0;
  int most = 0;
  int done = 0;
  auto task = [&]() -> asio::awaitable<void> {
    // The guard is held across the timer wait, which lets the other tasks run. Without that pause
    // the tasks would follow one another even with no lock, and most would be 1 regardless.
    auto guard = co_await mutex.lock();
    ++inside;
    most = std::max(most, inside);
    asio::steady_timer t(io, std::chrono::milliseconds(2));
    co_await t.async_wait(asio::use_awaitable);
    --inside;
    ++done;
  };
  for (int i = 0; i < 5; ++i) asio::co_spawn(io, task(), asio::detached);
  io.run();
  EXPECT_EQ(done, 5);
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace velnor
