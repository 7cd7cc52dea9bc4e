/*
 * Runs commands through `dispatch_command` on a real `io_context` and looks at the outcome that
 * comes back. The fixture fills one table with small commands, most of which count their runs in
 * `runs`, so a test can tell a call refused before its body from one that failed inside it. `run`
 * drives each call to its end before returning, which lets the tests read outcome and counter
 * without waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>

#include "lib/command.hpp"

namespace velnor {
namespace {

// A table of two commands whose bodies count their runs, over a real io_context.
struct DispatchFixture : ::testing::Test {
  // Members are built in this order, and `services` takes the executor of `io` and a reference to
  // `pool`, so both must stay above it.
  asio::io_context io;
  asio::thread_pool pool{2};
  Services services{io.get_executor(), pool, nullptr};
  CommandTable table;
  std::atomic<int> runs{0};

  DispatchFixture() {
    // The bodies capture `this` to reach `runs`. The table is a member of the same fixture, so
    // they do not outlive it.
    table.add({"book_rename",
               {{"id", ArgType::Text}, {"title", ArgType::Text}},
               [this](const Call& call, Services&) -> asio::awaitable<Result<Answer>> {
                 ++runs;
                 co_return Answer::json(Json{{"title", arg_text(call, "title")}});
               }});
    table.add({"export_page_svg",
               {{"id", ArgType::U64}, {"index", ArgType::U32}},
               [this](const Call&, Services&) -> asio::awaitable<Result<Answer>> {
                 ++runs;
                 co_return Answer::none();
               }});
    table.add({"book_save", {}, [this](const Call& call, Services&) -> asio::awaitable<Result<Answer>> {
                 ++runs;
                 auto body = call.raw_body();
                 // A call with JSON arguments has no raw body, and the error is passed on as the
                 // outcome. The run has been counted by then, as this check is in the body and not
                 // in the dispatcher.
                 if (!body) co_return body.error();
                 co_return Answer::bytes(*body);
               }});
    table.add({"export_file",
               {{"format", ArgType::Text}, {"markdown", ArgType::OptionalText}},
               [this](const Call& call, Services&) -> asio::awaitable<Result<Answer>> {
                 ++runs;
                 auto md = arg_optional_text(call, "markdown");
                 // Turns a missing value into the text "none", so the tests can see what the body
                 // received.
                 co_return Answer::json(md ? Json(*md) : Json("none"));
               }});
    // A typed argument: a positive number, read once, handed to the body.
    table.add({"typed",
               {{"count", ArgType::Typed,
                 [](const Call&, const Json& v) {
                   // The type is tested first, so `get<int>` is not reached for text or fractions.
                   // The second field carries the reason when there is no value.
                   if (!v.is_number_integer() || v.get<int>() <= 0) return TypedRead{{}, "not a positive count"};
                   // Times ten, so a body that got the raw argument would answer 4 and not 40.
                   return TypedRead{v.get<int>() * 10, {}};
                 }}},
               [this](const Call& call, Services&) -> asio::awaitable<Result<Answer>> {
                 ++runs;
                 co_return Answer::json(Json(arg_typed<int>(call, "count")));
               }});
    // The task throws on the pool, and the last function turns the exception's text into the error
    // the command returns.
    table.add({"blocking", {}, [](const Call&, Services& s) -> asio::awaitable<Result<Answer>> {
                 auto r = co_await on_blocking_pool<int>(
                     s, []() -> Result<int> { throw std::runtime_error("boom"); },
                     [](std::string why) { return Error::capture("the capture stopped: " + why); });
                 if (!r) co_return r.error();
                 co_return Answer::none();
               }});
  }

  // Dispatch one call; nullopt when the dispatcher did not handle the name.
  std::optional<Outcome> run(Call call) {
    std::optional<Outcome> got;
    // The callback writes to a local by reference, which holds because `io.run()` below finishes
    // the work before this function returns.
    bool handled = dispatch_command(table, services, std::move(call), [&](Outcome o) { got = std::move(o); });
    io.run();
    // A context that has run out of work stays stopped; without the restart a second `run` in the
    // same test would do nothing.
    io.restart();
    if (!handled) return std::nullopt;
    EXPECT_TRUE(got.has_value()) << "a handled call must be answered";
    return got;
  }

  static Call json_call(std::string name, Json args) {
    Call c;
    c.name = std::move(name);
    c.args = std::move(args);
    return c;
  }
};

TEST_F(DispatchFixture, NamesMatchExactly) {
  struct Case {
    const char* name;
    bool handled;
  };
  // One near miss each: a letter too many, another case, a trailing space, a prefix, and the empty
  // name.
  const Case cases[] = {
      {"book_rename", true}, {"book_renamee", false}, {"Book_rename", false},
      {"book_rename ", false}, {"book", false}, {"", false},
  };
  for (const auto& c : cases) {
    runs = 0;
    // The arguments fit `book_rename` in every case, so only the name decides the result.
    auto outcome = run(json_call(c.name, {{"id", "a"}, {"title", "b"}}));
    EXPECT_EQ(outcome.has_value(), c.handled) << c.name;
    EXPECT_EQ(runs.load(), c.handled ? 1 : 0) << c.name;
  }
  EXPECT_EQ(command_not_found("book_renamee"), "command book_renamee not found");
}

TEST_F(DispatchFixture, ArgumentsAreCheckedBeforeTheBodyRuns) {
  struct Case {
    const char* name;
    Json args;
    const char* names_key;  // nullptr: accepted
  };
  // 4294967296 is 2^32, one more than a `U32` can hold. -1 is refused for an unsigned type, 1.5
  // for not being whole, and "2" for being text. A null `markdown` is accepted because that
  // argument is optional, but 7 is not, since optional does not lift the type check.
  const Case cases[] = {
      {"book_rename", {{"id", "a"}, {"title", "b"}}, nullptr},
      {"book_rename", {{"id", "a"}}, "title"},
      {"book_rename", {{"id", 3}, {"title", "b"}}, "id"},
      {"export_page_svg", {{"id", 1}, {"index", "2"}}, "index"},
      {"export_page_svg", {{"id", -1}, {"index", 2}}, "id"},
      {"export_page_svg", {{"id", 1}, {"index", 4294967296ULL}}, "index"},
      {"export_page_svg", {{"id", 1}, {"index", 1.5}}, "index"},
      {"export_file", {{"format", "pdf"}}, nullptr},
      {"export_file", {{"format", "pdf"}, {"markdown", nullptr}}, nullptr},
      {"export_file", {{"format", "pdf"}, {"markdown", 7}}, "markdown"},
  };
  for (const auto& c : cases) {
    // The fixture lives for the whole loop, so the counter has to be reset for each case.
    runs = 0;
    auto outcome = run(json_call(c.name, c.args));
    ASSERT_TRUE(outcome);
    if (!c.names_key) {
      EXPECT_TRUE(outcome->ok) << c.args.dump() << ": " << outcome->failure;
      EXPECT_EQ(runs.load(), 1);
    } else {
      EXPECT_FALSE(outcome->ok) << c.args.dump();
      EXPECT_EQ(runs.load(), 0) << "the body must not run";
      // The failure must name both the argument and the command; this line checks the first, the
      // next one the second.
      EXPECT_NE(outcome->failure.find(c.names_key), std::string::npos) << c.args.dump() << " -> " << outcome->failure;
      EXPECT_NE(outcome->failure.find(c.name), std::string::npos) << outcome->failure;
    }
  }
}

TEST_F(DispatchFixture, TypedArgumentsAreReadBeforeTheBody) {
  // -2 passes the integer test and fails the one for a positive value, so the reader's own words
  // must end the message.
  auto bad = run(json_call("typed", {{"count", -2}}));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->failure, "invalid args `count` for command `typed`: not a positive count");
  EXPECT_EQ(runs.load(), 0);
  auto missing = run(json_call("typed", Json::object()));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->ok);
  // Still zero after two refused calls; the counter is not reset within this test.
  EXPECT_EQ(runs.load(), 0);
  auto good = run(json_call("typed", {{"count", 4}}));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->answer.json_text(), "40");
}

TEST_F(DispatchFixture, RawBodiesAndJsonWhereBytesAreExpected) {
  Call raw;
  raw.name = "book_save";
  raw.raw = true;
  // The explicit length keeps the leading zero byte in the body.
  raw.body = std::string("\x00\x01\xff", 3);
  auto ok = run(raw);
  ASSERT_TRUE(ok && ok->ok);
  ASSERT_TRUE(ok->answer.is_bytes());
  EXPECT_EQ(std::get<Bytes>(ok->answer.value), raw.body);

  // The command declares no arguments, so an empty object gets past the argument checks and is
  // refused by the body itself.
  auto refused = run(json_call("book_save", Json::object()));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->failure, "bad request: expected raw bytes");
}

TEST_F(DispatchFixture, OptionalArgumentNullAndAbsentMeanNone) {
  // An absent key and an explicit null must look the same to the body, while given text passes
  // through unchanged.
  auto absent = run(json_call("export_file", {{"format", "md"}}));
  auto null = run(json_call("export_file", {{"format", "md"}, {"markdown", nullptr}}));
  auto given = run(json_call("export_file", {{"format", "md"}, {"markdown", "# x"}}));
  EXPECT_EQ(std::get<Json>(absent->answer.value), "none");
  EXPECT_EQ(std::get<Json>(null->answer.value), "none");
  EXPECT_EQ(std::get<Json>(given->answer.value), "# x");
}

TEST_F(DispatchFixture, AStoppedBlockingTaskFailsWithItsText) {
  Call c;
  c.name = "blocking";
  auto outcome = run(c);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  // Built in three steps: "boom" from the exception, "the capture stopped: " from the command's
  // error function, and "capture: " in front of the text handed to `Error::capture`.
  EXPECT_EQ(outcome->failure, "capture: the capture stopped: boom");
}

}  // namespace
}  // namespace velnor
