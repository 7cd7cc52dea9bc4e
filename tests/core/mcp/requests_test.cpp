/*
 * Exercises the Requests table, which numbers requests, hands them to the page as events and
 * matches the answers by id, and the WindowEvents class that passes such events to a Shell. In the
 * fixture tests ask() starts a coroutine, the test then answers, expires or closes, and run() lets
 * the waiting coroutine see the result. Nothing there happens between those calls, as no other
 * thread is involved. One test uses a runtime with real timers instead.
 */
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include "mcp/handler.hpp"
#include "mcp/mcp_fixtures.hpp"
#include "mcp/window_events.hpp"

namespace velnor {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using namespace std::chrono_literals;

// The table on a context this thread drives, with the page and the clock in the test's hands.
struct Table : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<test::FakePage> page = std::make_shared<test::FakePage>();
  std::shared_ptr<test::ManualDeadlines> clock = std::make_shared<test::ManualDeadlines>();
  std::shared_ptr<Requests> table =
      std::make_shared<Requests>(std::make_unique<test::FakeWebview>(page), 30s, clock);

  // The page answers through this plain pointer, which does not keep the table alive.
  Table() { page->table = table.get(); }

  using Outcome = std::shared_ptr<std::optional<AskResult>>;

  // Runs the request as far as it can go, so the outcome is filled on return or still empty
  // because the request waits. The lambda holds copies, since its coroutine may outlive this call.
  Outcome ask(RequestKind kind, std::optional<std::string> name = std::nullopt,
              std::optional<json> arguments = std::nullopt, std::string client = "unknown") {
    auto out = std::make_shared<std::optional<AskResult>>();
    asio::co_spawn(
        io,
        [table = table, out, kind, name, arguments, client]() -> asio::awaitable<void> {
          *out = co_await table->ask(kind, name, arguments, client);
        },
        asio::detached);
    run();
    return out;
  }
  void run() {
    io.restart();
    // poll() runs what is ready and returns; run() could block on a request that still waits.
    io.poll();
  }
};

TEST_F(Table, NumbersRequestsFromOneAndShapesTheirEvents) {
  // The failed hand-over still uses up id 1, so the next two requests get 2 and 3.
  page->failure = "no page";
  auto failed = ask(RequestKind::List);
  page->failure.reset();
  auto call = ask(RequestKind::Call, "get_outline", std::nullopt, "Claude");
  auto with_args = ask(RequestKind::Call, "get_outline", json{{"book", "b1"}}, "Claude");

  ASSERT_TRUE(failed->has_value());
  EXPECT_EQ((*failed)->failure, AskFailure::failed("no page"));
  // A missing name or argument object is left out of the event, not written as null.
  EXPECT_EQ(page->seen_requests(),
            (std::vector<std::string>{
                R"({"id":1,"kind":"list","client":"unknown"})",
                R"({"id":2,"kind":"call","name":"get_outline","client":"Claude"})",
                R"({"id":3,"kind":"call","name":"get_outline","arguments":{"book":"b1"},"client":"Claude"})"}));
  EXPECT_EQ(table->waiting(), 2u);  // the failed one left no entry
}

TEST_F(Table, AnAnswerIsDeliveredOnceAndLateOnesChangeNothing) {
  auto first = ask(RequestKind::List);
  EXPECT_FALSE(first->has_value());
  table->respond(1, json{{"tools", json::array()}});
  // The waiter has not run yet, so the first answer must already have closed entry 1 for this one
  // to be dropped.
  table->respond(1, json{{"tools", "second"}});
  table->respond(99, json(1));
  run();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(*(*first)->value, (json{{"tools", json::array()}}));
  EXPECT_EQ(table->waiting(), 0u);
}

TEST_F(Table, AnAnswerGivenDuringTheHandOverIsNotLost) {
  // The page answers while the event is still being handed over, so the entry must exist before
  // the event goes out.
  page->answer = [](const RequestEvent& event) { return json{{"echo", event.id}}; };
  auto answered = ask(RequestKind::List);
  ASSERT_TRUE(answered->has_value());
  EXPECT_EQ(*(*answered)->value, (json{{"echo", 1}}));
}

TEST_F(Table, TimeOutRemovesTheEntryBeforeALateAnswer) {
  auto waiting = ask(RequestKind::Call, "x");
  EXPECT_EQ(clock->armed(), 1);
  EXPECT_FALSE(waiting->has_value());
  // Plays the passing of the 30s limit without waiting for it; run() then resumes the waiter with
  // the time-out.
  clock->expire_all();
  run();
  ASSERT_TRUE(waiting->has_value());
  EXPECT_EQ((*waiting)->failure, AskFailure::timeout());
  EXPECT_EQ(table->waiting(), 0u);
  table->respond(1, json(1));  // nothing happens
  EXPECT_EQ(table->waiting(), 0u);
}

// The runtime's own timers, with a time-out short enough to wait for: the page never
// answers, the request fails with Timeout and leaves no entry behind.
TEST(TableOnTheRealClock, AnUnansweredRequestTimesOut) {
  test::Runtime runtime;
  auto page = std::make_shared<test::FakePage>();
  auto table = std::make_shared<Requests>(std::make_unique<test::FakeWebview>(page), 30ms);
  auto asked = asio::co_spawn(runtime.io, table->ask(RequestKind::Call, "slow", std::nullopt, "A"), asio::use_future);
  // Twenty seconds is a ceiling for a loaded machine; the table's own limit here is 30ms.
  ASSERT_EQ(asked.wait_for(20s), std::future_status::ready) << "the request never timed out";
  EXPECT_EQ(asked.get().failure, AskFailure::timeout());
  EXPECT_EQ(table->waiting(), 0u);
  EXPECT_EQ(page->seen_requests().size(), 1u);

  // An answer in time still wins over the clock.
  page->answer = [](const RequestEvent&) { return json{{"tools", json::array()}}; };
  // The first request needed no way back; this one is answered through the table.
  page->table = table.get();
  auto answered = asio::co_spawn(runtime.io, table->ask(RequestKind::List, std::nullopt, std::nullopt, "A"), asio::use_future);
  ASSERT_EQ(answered.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(answered.get().ok());
}

TEST_F(Table, ClosingEndsEveryWaitAtOnceAndRefusesNewRequests) {
  auto one = ask(RequestKind::List);
  auto two = ask(RequestKind::Call, "x");
  table->fail_all();
  run();
  ASSERT_TRUE(one->has_value());
  ASSERT_TRUE(two->has_value());
  EXPECT_EQ((*one)->failure, AskFailure::closed());
  EXPECT_EQ((*two)->failure, AskFailure::closed());
  // Closing also withdraws the deadlines, so nothing fires later for a request that has ended.
  EXPECT_EQ(clock->armed(), 0);  // neither waited for its time

  auto after = ask(RequestKind::List);
  ASSERT_TRUE(after->has_value());
  EXPECT_EQ((*after)->failure, AskFailure::closed());
  EXPECT_EQ(page->seen_requests().size(), 2u);  // no event for the refused one
}

TEST(FailureMessage, SaysWhatHappened) {
  EXPECT_EQ(failure_message(AskFailure::timeout()), "Velnor did not answer");
  EXPECT_EQ(failure_message(AskFailure::closed()), "Velnor stopped the assistant connection");
  EXPECT_EQ(failure_message(AskFailure::failed("why")), "Velnor could not answer: why");
}

struct RecordingShell : Shell {
  std::vector<std::string> sent;
  std::optional<std::string> failure;
  std::optional<std::string> emit(std::string_view event, const OrderedJson& payload,
                                  std::string_view window) override {
    // Recorded before the failure is returned, so undelivered events show up in sent as well.
    sent.push_back(std::string(event) + " " + payload.dump() + " [" + std::string(window) + "]");
    return failure;
  }
  void capture_window(std::string, std::function<void(Result<WindowImage>)> done) override {
    done(Error::capture("none"));
  }
};

TEST(WindowEventsSeam, SendsToTheMainWindowOnlyAndReportsAFailedDelivery) {
  RecordingShell shell;
  WindowEvents events(&shell);
  RequestEvent request{7, RequestKind::List, std::nullopt, std::nullopt, "A"};
  EXPECT_EQ(events.request(request), std::nullopt);
  events.client("A");
  shell.failure = "the window main is not open";
  EXPECT_EQ(events.request(request), "the window main is not open");
  events.client("B");  // a failure here is ignored
  EXPECT_EQ(shell.sent, (std::vector<std::string>{R"(mcp://request {"id":7,"kind":"list","client":"A"} [main])",
                                                  R"(mcp://client {"client":"A"} [main])",
                                                  R"(mcp://request {"id":7,"kind":"list","client":"A"} [main])",
                                                  R"(mcp://client {"client":"B"} [main])"}));
  // With no shell the request reports a failure instead of using the null pointer.
  EXPECT_TRUE(WindowEvents(nullptr).request(request).has_value());
}

}  // namespace
}  // namespace velnor
