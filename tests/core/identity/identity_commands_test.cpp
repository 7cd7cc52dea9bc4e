// The identity commands through the dispatcher, with the shared state of a real start.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

#include "data/data_dirs.hpp"
#include "identity/commands.hpp"
#include "identity/identity.hpp"
#include "identity/identity_state.hpp"
#include "identity_test_support.hpp"

namespace velnor {
namespace {

using namespace testing_identity;

struct IdentityCommands : ::testing::Test {
  ScratchFolder dir;
  asio::io_context io;
  asio::thread_pool pool{1};
  Services services{io.get_executor(), pool, nullptr};
  CommandTable table;
  std::filesystem::path file;

  IdentityCommands() {
    register_identity_commands(table);
    auto dirs = std::make_shared<DataDirs>(DataDirs::make(dir.root));
    file = dirs->identity_file;
    services.manage(dirs);
    services.manage(std::make_shared<IdentityState>());
  }

  Outcome call(const std::string& name, Json args = Json::object()) {
    Call c;
    c.name = name;
    c.window = "main";
    c.args = std::move(args);
    std::optional<Outcome> got;
    EXPECT_TRUE(dispatch_command(table, services, std::move(c), [&](Outcome o) { got = std::move(o); }));
    io.run();
    io.restart();
    EXPECT_TRUE(got.has_value());
    return got.value_or(Outcome::fail("no answer"));
  }

  static Json result(const Outcome& o) {
    EXPECT_TRUE(o.ok) << o.failure;
    return Json::parse(o.answer.json_text());
  }
};

TEST_F(IdentityCommands, GetCreatesTheFileAndChangesAnswerTheWholeRecord) {
  const Json first = result(call("identity_get"));
  const std::string id = first.at("id");
  EXPECT_TRUE(is_install_id(id));
  EXPECT_EQ(first, (Json{{"id", id}, {"mine", {id}}, {"refused", Json::array()}, {"names", Json::object()}}));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(call("identity_get").answer.json_text(),
            R"({"id":")" + id + R"(","mine":[")" + id + R"("],"refused":[],"names":{}})");

  result(call("identity_add_mine", {{"id", "b2"}}));
  result(call("identity_refuse", {{"id", "c3"}}));
  const Json named = result(call("identity_set_name", {{"id", "b2"}, {"name", " Bea "}}));
  EXPECT_EQ(named, (Json{{"id", id}, {"mine", {id, "b2"}}, {"refused", {"c3"}}, {"names", {{"b2", "Bea"}}}}));
  EXPECT_EQ(result(call("identity_unrefuse", {{"id", "c3"}})).at("refused"), Json::array());
  EXPECT_EQ(result(call("identity_remove_mine", {{"id", "b2"}})).at("mine"), Json::array({id}));
  EXPECT_EQ(result(call("identity_get")).at("id"), id);
}

TEST_F(IdentityCommands, FailuresAreTheErrorText) {
  const std::string id = result(call("identity_get")).at("id");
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
  for (const auto& c : cases) {
    const Outcome o = call(c.command, c.args);
    EXPECT_FALSE(o.ok) << c.command;
    EXPECT_EQ(o.failure, c.failure);
  }
}

TEST_F(IdentityCommands, ConcurrentChangesAreNeverLost) {
  result(call("identity_get"));
  constexpr int kIds = 40;
  std::atomic<int> answered{0};
  for (int i = 0; i < kIds; ++i) {
    Call c;
    c.name = "identity_add_mine";
    c.args = {{"id", "id-" + std::to_string(i)}};
    dispatch_command(table, services, std::move(c), [&](Outcome o) {
      EXPECT_TRUE(o.ok) << o.failure;
      ++answered;
    });
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back([this] { io.run(); });
  for (auto& w : workers) w.join();
  io.restart();
  EXPECT_EQ(answered.load(), kIds);
  EXPECT_EQ(result(call("identity_get")).at("mine").size(), static_cast<std::size_t>(kIds + 1));
}

}  // namespace
}  // namespace velnor
