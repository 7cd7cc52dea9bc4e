// The identity commands through the dispatcher, with the shared state of a real start.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "data/data_dirs.hpp"
#include "identity/commands.hpp"
#include "identity/identity.hpp"
#include "identity/identity_state.hpp"
#include "identity_test_support.hpp"
#include "support/command_runner.hpp"

namespace velnor {
namespace {

using namespace testing_identity;
using test::answer_json;

// Runs the identity commands through the dispatcher against a scratch folder and checks their
// answers, their error texts and the file on disk. The fixture is built anew for a test, with its
// own command table, folder and shared state. call() sends a command by name with JSON arguments;
// the first identity_get creates the record that the later commands change.
struct IdentityCommands : ::testing::Test {
  ScratchFolder dir;
  test::CommandRunner runner;
  std::filesystem::path file;

  IdentityCommands() {
    register_identity_commands(runner.table);
    // The file path is copied out so that tests can look at the disk directly; the paths and the
    // one IdentityState then go to the services, before a command runs.
    auto dirs = std::make_shared<DataDirs>(DataDirs::make(dir.path()));
    file = dirs->identity_file;
    runner.services.manage(dirs);
    runner.services.manage(std::make_shared<IdentityState>());
  }

  Outcome call(const std::string& name, Json args = Json::object()) { return runner.run(name, std::move(args)); }
};

TEST_F(IdentityCommands, GetCreatesTheFileAndChangesAnswerTheWholeRecord) {
  const Json first = answer_json(call("identity_get"));
  const std::string id = first.at("id");
  EXPECT_TRUE(is_install_id(id));
  EXPECT_EQ(first, (Json{{"id", id}, {"mine", {id}}, {"refused", Json::array()}, {"names", Json::object()}}));
  EXPECT_TRUE(std::filesystem::exists(file));
  // Compared as text, so the key order and the absence of spaces are held as well as the values.
  EXPECT_EQ(call("identity_get").answer.json_text(),
            R"({"id":")" + id + R"(","mine":[")" + id + R"("],"refused":[],"names":{}})");

  answer_json(call("identity_add_mine", {{"id", "b2"}}));
  answer_json(call("identity_refuse", {{"id", "c3"}}));
  const Json named = answer_json(call("identity_set_name", {{"id", "b2"}, {"name", " Bea "}}));
  EXPECT_EQ(named, (Json{{"id", id}, {"mine", {id, "b2"}}, {"refused", {"c3"}}, {"names", {{"b2", "Bea"}}}}));
  EXPECT_EQ(answer_json(call("identity_unrefuse", {{"id", "c3"}})).at("refused"), Json::array());
  EXPECT_EQ(answer_json(call("identity_remove_mine", {{"id", "b2"}})).at("mine"), Json::array({id}));
  EXPECT_EQ(answer_json(call("identity_get")).at("id"), id);
}

TEST_F(IdentityCommands, FailuresAreTheErrorText) {
  const std::string id = answer_json(call("identity_get")).at("id");
  struct Case {
    const char* command;
    Json args;
    const char* failure;
  };
  const Case cases[] = {
      {"identity_add_mine", {{"id", "a/b"}}, "bad request: invalid id \"a/b\""},
      {"identity_remove_mine", {{"id", id}}, "bad request: this installation's own id is always mine"},
      {"identity_refuse", {{"name", "x"}},
       "invalid args `id` for command `identity_refuse`: command identity_refuse missing required key id"},
      {"identity_set_name", {{"id", "b2"}, {"name", 5}},
       "invalid args `name` for command `identity_set_name`: expected a string, found number"},
  };
  // The failures cover both a rule of the identity code (a bad id, the own id) and arguments that
  // do not fit the command (a missing key, a wrong type).
  for (const auto& c : cases) {
    const Outcome o = call(c.command, c.args);
    EXPECT_FALSE(o.ok) << c.command;
    EXPECT_EQ(o.failure, c.failure);
  }
}

TEST_F(IdentityCommands, ConcurrentChangesAreNeverLost) {
  answer_json(call("identity_get"));
  constexpr int kIds = 40;
  // Atomic because the callbacks may run on any of the four worker threads below.
  std::atomic<int> answered{0};
  for (int i = 0; i < kIds; ++i) {
    Call c;
    c.name = "identity_add_mine";
    c.args = {{"id", "id-" + std::to_string(i)}};
    dispatch_command(runner.table, runner.services, std::move(c), [&](Outcome o) {
      EXPECT_TRUE(o.ok) << o.failure;
      ++answered;
    });
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back([this] { runner.io.run(); });
  for (auto& w : workers) w.join();
  // run() returns once the work is done and leaves the context stopped; without the restart the
  // next call could not run on it.
  runner.io.restart();
  EXPECT_EQ(answered.load(), kIds);
  // 40 added ids plus the installation's own make 41; a smaller count would mean that one change
  // overwrote another.
  EXPECT_EQ(answer_json(call("identity_get")).at("mine").size(), static_cast<std::size_t>(kIds + 1));
}

}  // namespace
}  // namespace velnor
