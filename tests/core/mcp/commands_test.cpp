/*
 * Runs the assistant connection's commands through the command table against a server that really
 * listens on loopback. The fixture keeps its files in a scratch folder, and run() turns a
 * command's callback into a blocking call. The tests check that the command answers, the files on
 * disk and the events recorded by PageShell agree. The server works on the runtime's threads, so
 * the recorded events are guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <future>

#include "data/data_dirs.hpp"
#include "mcp/auth.hpp"
#include "mcp/commands.hpp"
#include "mcp/mcp_fixtures.hpp"
#include "mcp/mcp_state.hpp"
#include "support/command_runner.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The page's window: records events, so a test can answer them as the page would.
struct PageShell : Shell {
  std::mutex mutex;
  std::vector<json> requests;
  // Dumping and parsing again turns the ordered payload into plain json, whose comparison ignores
  // key order.
  std::optional<std::string> emit(std::string_view event, const OrderedJson& payload, std::string_view window) override {
    EXPECT_EQ(window, "main");
    std::lock_guard lock(mutex);
    if (event == "mcp://request") requests.push_back(json::parse(payload.dump()));
    return std::nullopt;
  }
  void capture_window(std::string, std::function<void(Result<WindowImage>)> done) override {
    done(Error::capture("none"));
  }
  std::optional<json> first_request() {
    std::lock_guard lock(mutex);
    if (requests.empty()) return std::nullopt;
    return requests.front();
  }
};

// The commands over a runtime that keeps running (a started server serves on it).
struct Commands : ::testing::Test {
  // Members are destroyed in reverse order, so services goes before the pool, runtime and shell it
  // was built on.
  test::ScratchDir dir;
  DataDirs dirs = DataDirs::make(dir.path() / "data");
  PageShell shell;
  test::Runtime runtime;
  asio::thread_pool pool{1};
  Services services{runtime.io.get_executor(), pool, &shell};
  CommandTable table;

  Commands() {
    register_mcp_commands(table);
    services.manage(std::make_shared<DataDirs>(dirs));
    services.manage(std::make_shared<McpState>(dirs.mcp_file));
  }
  // Stopping comes first, while the runtime and pool still work. It also succeeds on a stopped
  // server, so tests need not stop theirs.
  ~Commands() override {
    run("mcp_stop");
    pool.join();
  }

  // The answer may arrive on another thread, so a promise carries it back. Waiting here keeps
  // `answer` alive for the callback, which must run exactly once: a second set_value would throw.
  Outcome run(std::string name, json args = json::object()) {
    std::promise<Outcome> answer;
    auto got = answer.get_future();
    EXPECT_TRUE(dispatch_command(table, services, test::json_call(std::move(name), std::move(args)),
                                 [&](Outcome o) { answer.set_value(std::move(o)); }));
    return got.get();
  }
  json value(std::string name, json args = json::object()) { return test::answer_json(run(std::move(name), std::move(args))); }
  std::string token_file() { return test::read_bytes(dirs.mcp_token_file); }
};

TEST_F(Commands, StartInfoAndStopFollowTheServer) {
  EXPECT_EQ(value("mcp_info"), json(nullptr));
  json started = value("mcp_start");
  const auto port = started["port"].get<std::uint16_t>();
  EXPECT_EQ(started["url"], "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  EXPECT_EQ(started["token"], token_file());
  EXPECT_EQ(started["command"][1], "--mcp");
  EXPECT_EQ(test::answer_text(run("mcp_start")), test::answer_text(run("mcp_info")));  // one server
  EXPECT_EQ(value("mcp_start"), started);
  EXPECT_EQ(auth::read_file(dirs.mcp_file), (auth::McpFile{port, started["token"].get<std::string>()}));

  EXPECT_EQ(value("mcp_stop"), json(nullptr));
  EXPECT_FALSE(fs::exists(dirs.mcp_file));
  EXPECT_TRUE(fs::exists(dirs.mcp_token_file));  // the next start uses it again
  EXPECT_EQ(value("mcp_stop"), json(nullptr));
  EXPECT_EQ(value("mcp_info"), json(nullptr));
  EXPECT_EQ(value("mcp_start")["token"], started["token"]);
}

// Starting once first puts a token on disk to compare with. The new one must reach the token file
// without bringing mcp.json back.
TEST_F(Commands, RegeneratingWhileStoppedOnlyReplacesTheTokenFile) {
  value("mcp_start");
  value("mcp_stop");
  const std::string before = token_file();
  EXPECT_EQ(value("mcp_regenerate_token"), json(nullptr));
  EXPECT_NE(token_file(), before);
  EXPECT_FALSE(fs::exists(dirs.mcp_file));
  EXPECT_EQ(value("mcp_start")["token"], token_file());
}

TEST_F(Commands, RegeneratingWhileRunningKeepsThePort) {
  json before = value("mcp_start");
  json after = value("mcp_regenerate_token");
  EXPECT_EQ(after["port"], before["port"]);
  EXPECT_NE(after["token"], before["token"]);
  // mcp.json must follow the new token, or its readers would go on presenting the old one.
  EXPECT_EQ(auth::read_file(dirs.mcp_file)->token, after["token"]);
  EXPECT_EQ(value("mcp_info"), after);
}

TEST_F(Commands, RespondHandsThePagesAnswerToTheWaitingRequest) {
  json info = value("mcp_start");
  const std::string token = info["token"];
  // The post blocks until the page answers, so it needs its own thread. `info` and `token` are
  // declared before the future, whose destructor waits for that thread, so the references hold
  // even if an assertion returns early.
  auto listing = std::async(std::launch::async, [&] {
    const std::string body = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";
    return bridge::post(info["port"].get<std::uint16_t>(), "/mcp", bridge::request_headers(token, {}, {}), body, 20s);
  });
  ASSERT_TRUE(test::eventually([&] { return shell.first_request().has_value(); }));
  json event = *shell.first_request();
  // The page sees the table's own number, 1, not the client's id 3, which comes back in the final
  // body.
  EXPECT_EQ(event, (json{{"id", 1}, {"kind", "list"}, {"client", "unknown"}}));

  EXPECT_EQ(value("mcp_respond", {{"id", 1}, {"result", {{"tools", json::array()}}}}), json(nullptr));
  auto answer = listing.get();
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->body, R"({"id":3,"jsonrpc":"2.0","result":{"tools":[]}})");
  // A second answer for the same id, and one while stopped, change nothing.
  EXPECT_EQ(value("mcp_respond", {{"id", 1}, {"result", 2}}), json(nullptr));
  value("mcp_stop");
  // A null result counts as given, while a missing key is refused.
  EXPECT_EQ(value("mcp_respond", {{"id", 1}, {"result", nullptr}}), json(nullptr));
}

// With the server stopped, a well-formed answer would succeed with null, so these failures come
// from the argument checks.
TEST_F(Commands, RespondRefusesMistypedArgumentsBeforeItRuns) {
  Outcome no_id = run("mcp_respond", {{"result", 1}});
  EXPECT_FALSE(no_id.ok);
  EXPECT_EQ(no_id.failure, "invalid args `id` for command `mcp_respond`: command mcp_respond missing required key id");
  Outcome negative = run("mcp_respond", {{"id", -1}, {"result", 1}});
  EXPECT_FALSE(negative.ok);
  EXPECT_FALSE(run("mcp_respond", {{"id", 1}}).ok);
}

TEST_F(Commands, AStartThatCannotWriteItsFilesFailsAndLeavesNothingRunning) {
  // The data folder is a file: neither mcp-token nor mcp.json can be written.
  test::write_bytes(dir.path() / "data", "not a folder");
  Outcome failed = run("mcp_start");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.failure.starts_with("disk: ")) << failed.failure;
  EXPECT_EQ(value("mcp_info"), json(nullptr));
}

}  // namespace
}  // namespace velnor
