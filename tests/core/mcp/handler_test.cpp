/*
 * Feeds JSON-RPC bodies to the handler and compares the HTTP status and answer text, with no
 * sockets or threads involved. Each post() drives a new handler on an io_context polled by hand,
 * while the request table, the page and the client name last for the whole test. A forwarded
 * request travels from the handler through the table to FakeWebview, which records it and may
 * answer on the spot. If it does not, the request waits until the test expires its deadline or
 * fails the table. The parameterised suites cover messages answered without the page, batches by
 * protocol version, and the ways a page can answer or fail.
 */
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include "mcp/handler.hpp"
#include "mcp/mcp_fixtures.hpp"

namespace velnor {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using namespace std::chrono_literals;

struct Handling : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<test::FakePage> page = std::make_shared<test::FakePage>();
  std::shared_ptr<test::ManualDeadlines> clock = std::make_shared<test::ManualDeadlines>();
  // The 30 seconds never pass by themselves: the manual clock ignores the duration and fires when
  // a test calls expire_all().
  std::shared_ptr<Requests> table =
      std::make_shared<Requests>(std::make_unique<test::FakeWebview>(page), 30s, clock);
  // Shared by the handlers of one test, so a name given by one message is still there for the
  // next.
  std::shared_ptr<ClientName> client = std::make_shared<ClientName>();

  // A raw pointer, because the table already owns a webview that shares the page; a shared one
  // would close a cycle and leak both.
  Handling() { page->table = table.get(); }

  // One message through a fresh handler; `meanwhile` runs while it waits for the page.
  RpcReply post(std::string body, const std::function<void()>& meanwhile = {},
               std::string_view version = kAssumedProtocolVersion) {
    std::optional<RpcReply> out;
    Handler handler(table, client);
    // The coroutine holds references to this function's locals, which is sound as long as it
    // finishes within the polls below.
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { out = co_await handler.handle(body, version); }, asio::detached);
    // An earlier post leaves the context stopped once its work has run out, and poll() does
    // nothing on a stopped context until it is restarted.
    io.restart();
    io.poll();
    // A page that answers or fails during the hand-over has settled the request by now, so
    // `meanwhile` is skipped. It runs for requests still waiting, and the second poll delivers
    // what it caused.
    if (!out && meanwhile) {
      meanwhile();
      io.restart();
      io.poll();
    }
    EXPECT_TRUE(out.has_value()) << "no answer to " << body;
    // Status 0 is no HTTP status, so the caller's own comparisons fail too instead of reading an
    // empty optional.
    return out.value_or(RpcReply{0, {}});
  }
  json result_of(const RpcReply& reply) { return json::parse(reply.body); }
};

// `what` becomes the test's name with every character other than a letter or digit turned into
// `_`, so two cases must still differ after that.
struct DispatchCase {
  const char* what;
  std::string body;
  unsigned status;
  std::string answer;
};

class Dispatch : public Handling, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, AnswersWithoutThePage) {
  const auto& c = GetParam();
  RpcReply reply = post(c.body);
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.body, c.answer);
  // The fake page records a request even when it has no answer to give, so an empty list proves
  // nothing was forwarded.
  EXPECT_TRUE(page->seen_requests().empty());
}

// The id is null because a body that does not parse has no id to return. Keys stand in
// alphabetical order, as plain nlohmann json writes them, and the comparison is by exact text.
const std::string kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// The status tells the cases apart: 400 for a body that is not a valid message, 200 for a request
// that gets an answer, even an error, and 202 with no body where no answer is due. An invalid
// message still gets its id back if that is a number or a string; an object as id becomes null.
// The 200000 open brackets must end as an ordinary parse error despite their depth.
INSTANTIATE_TEST_SUITE_P(
    Messages, Dispatch,
    ::testing::Values(
        DispatchCase{"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        DispatchCase{"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
        DispatchCase{"notification of a call", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})", 202, ""},
        DispatchCase{"response", R"({"jsonrpc":"2.0","id":5,"result":{}})", 202, ""},
        DispatchCase{"not JSON", "ping", 400, kParseError},
        DispatchCase{"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffng\"}", 400, kParseError},
        DispatchCase{"nested without end", std::string(200000, '['), 400, kParseError},
        DispatchCase{"no version", R"({"id":1,"method":"ping"})", 400,
                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"},
        DispatchCase{"method not text", R"({"jsonrpc":"2.0","id":"a","method":7})", 400,
                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"a","jsonrpc":"2.0"})"},
        DispatchCase{"id an object", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", 400,
                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        DispatchCase{"neither request nor response", R"({"jsonrpc":"2.0","id":3})", 400,
                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":3,"jsonrpc":"2.0"})"},
        DispatchCase{"other method", R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})", 200,
                     R"({"error":{"code":-32601,"message":"Method not found"},"id":4,"jsonrpc":"2.0"})"},
        DispatchCase{"call without name", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":3}})", 200,
                     R"({"error":{"code":-32602,"message":"Invalid params: `name` must be a string"},"id":2,"jsonrpc":"2.0"})"},
        DispatchCase{"call without params", R"({"jsonrpc":"2.0","id":2,"method":"tools/call"})", 200,
                     R"({"error":{"code":-32602,"message":"Invalid params: `name` must be a string"},"id":2,"jsonrpc":"2.0"})"},
        DispatchCase{"arguments not an object",
                     R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","arguments":[1]}})", 200,
                     R"({"error":{"code":-32602,"message":"Invalid params: `arguments` must be an object"},"id":2,"jsonrpc":"2.0"})"}),
    [](const auto& c) { return test::case_name(c.param.what); });

// One POST may carry a batch under the versions that have them (and under the one
// assumed when no version is named); the later versions refuse it as they refuse any
// body that is not one message.
struct BatchCase {
  const char* what;
  // Passed to the handler beside the body, since the messages themselves do not name the version.
  std::string version;
  std::string body;
  unsigned status;
  std::string answer;
};

class Batches : public Handling, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batches, AreAnsweredMessageByMessageWhereTheVersionHasThem) {
  const auto& c = GetParam();
  RpcReply reply = post(c.body, {}, c.version);
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.body, c.answer);
  EXPECT_TRUE(page->seen_requests().empty());
}

const std::string kInvalid = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
// One numeric and one text id, so the answers show that both types come back unchanged and in the
// order of the messages.
const std::string kTwoPings = R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":"b","method":"ping"}])";
const std::string kTwoPongs = R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":"b","jsonrpc":"2.0","result":{}}])";

// An accepted batch has status 200 even when its members fail: the bare 1 gets an error with a
// null id in its own place, and the ping after it is still answered. Notifications and responses
// add nothing to the array, and if nothing is left the reply is 202 without a body, not `[]`. An
// empty batch is refused even where batches exist, and so is an initialize inside one, though that
// error keeps its id.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Batches,
    ::testing::Values(
        BatchCase{"two pings, assumed version", std::string(kAssumedProtocolVersion), kTwoPings, 200, kTwoPongs},
        BatchCase{"two pings, 2024-11-05", "2024-11-05", kTwoPings, 200, kTwoPongs},
        BatchCase{"two pings, 2025-06-18", "2025-06-18", kTwoPings, 400, kInvalid},
        BatchCase{"two pings, 2025-11-25", "2025-11-25", kTwoPings, 400, kInvalid},
        BatchCase{"empty batch", "2025-03-26", "[]", 400, kInvalid},
        BatchCase{"notifications and a response only", "2025-03-26",
                  R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":3,"result":{}}])", 202, ""},
        BatchCase{"a notification beside a ping", "2025-03-26",
                  R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":1,"method":"ping"}])", 200,
                  R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
        BatchCase{"a member that is not a message", "2025-03-26", R"([1,{"jsonrpc":"2.0","id":1,"method":"ping"}])", 200,
                  "[" + kInvalid + R"(,{"id":1,"jsonrpc":"2.0","result":{}}])"},
        BatchCase{"initialize inside a batch", "2025-03-26",
                  R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}])", 200,
                  R"([{"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"}])"},
        BatchCase{"an unknown method", "2025-03-26", R"([{"jsonrpc":"2.0","id":4,"method":"resources/list"}])", 200,
                  R"([{"error":{"code":-32601,"message":"Method not found"},"id":4,"jsonrpc":"2.0"}])"}),
    [](const auto& c) { return test::case_name(c.param.what); });

// The page answers during the hand-over, so both calls finish within one post and the answers keep
// the batch's order.
TEST_F(Handling, ABatchForwardsEachOfItsToolRequestsInTurn) {
  page->answer = [](const RequestEvent&) { return json{{"content", json::array()}}; };
  RpcReply reply = post(
      R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"a"}},{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"b"}}])");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"([{"id":1,"jsonrpc":"2.0","result":{"content":[]}},{"id":2,"jsonrpc":"2.0","result":{"content":[]}}])");
  EXPECT_EQ(page->seen_requests().size(), 2u);
}

std::string initialize(const json& params, int id = 1) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", params}}.dump();
}

TEST_F(Handling, InitializeDescribesTheServerInTheClientsVersionWhenItIsOurs) {
  // Pairs of the version asked for and the one expected. The four known versions are echoed; an
  // unknown one, a number, and a missing one (written as null here) all give 2025-11-25.
  const std::vector<std::pair<json, std::string>> versions = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2099-01-01", "2025-11-25"}, {json(20250618), "2025-11-25"},
      {json(), "2025-11-25"}};
  for (const auto& [asked, chosen] : versions) {
    json params = json::object();
    if (!asked.is_null()) params["protocolVersion"] = asked;
    json answer = result_of(post(initialize(params)));
    EXPECT_EQ(answer["result"]["protocolVersion"], chosen) << asked;
  }
  RpcReply reply = post(initialize({{"protocolVersion", "2025-06-18"}}));
  EXPECT_EQ(reply.body, std::string(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":")") +
                            std::string(kInstructions) +
                            R"(","protocolVersion":"2025-06-18","serverInfo":{"name":"Velnor","version":"0.3.3"}}})");
  // The body above is built from kInstructions itself, so it would not notice a changed text; the
  // fixed length does. The text is also pasted in unescaped, so a quote or line break in it would
  // break that comparison.
  EXPECT_EQ(kInstructions.size(), 273u);
}

// The name belongs to the connection's shared state and not to a request: lists sent after an
// initialize carry its name until the next one replaces it.
TEST_F(Handling, TheLastClientToInitialiseNamesEveryLaterRequest) {
  page->answer = [](const RequestEvent&) { return json{{"tools", json::array()}}; };
  const std::string list = R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})";
  post(list);  // before any initialize
  post(initialize({{"clientInfo", {{"name", "  Claude Code\u00a0"}, {"version", "1"}}}}));
  post(list);
  post(initialize({{"clientInfo", {{"name", "Second"}}}}));
  post(initialize({{"clientInfo", {{"name", "Second"}}}}));
  post(list);
  // A blank name does not keep the previous one: it resets the client to `unknown`, as does an
  // initialize without clientInfo.
  post(initialize({{"clientInfo", {{"name", " \t\u3000"}}}}));
  post(initialize(json::object()));
  post(list);
  // Controls and format characters never reach the page: an override would turn the
  // writer's line around, a bare isolate or a zero-width space would hide in it.
  post(initialize({{"clientInfo", {{"name", "\u202e evil\u200b\u2066 is\u0007 connected\u202c\u2069 "}}}}));
  // Nothing remains once the format characters are dropped, so this too counts as no name.
  post(initialize({{"clientInfo", {{"name", "\u200f\ufeff"}}}}));

  // Seven initializes give seven reports, the repeated `Second` included. Trimming covers U+00A0
  // and U+3000 as well as ASCII blanks. In the `evil` name the space behind the leading U+202E has
  // to go too, so trimming must not stop at a character that is dropped.
  EXPECT_EQ(page->seen_clients(), (std::vector<std::string>{"Claude Code", "Second", "Second", "unknown", "unknown",
                                                            "evil is connected", "unknown"}));
  // The ids count the table's own requests from 1, although every list was sent with id 9.
  EXPECT_EQ(page->seen_requests(), (std::vector<std::string>{R"({"id":1,"kind":"list","client":"unknown"})",
                                                             R"({"id":2,"kind":"list","client":"Claude Code"})",
                                                             R"({"id":3,"kind":"list","client":"Second"})",
                                                             R"({"id":4,"kind":"list","client":"unknown"})"}));
}

// Other members of params, such as `_meta`, stay behind. Null arguments are treated as absent, so
// the second event has no `arguments` key at all.
TEST_F(Handling, ACallForwardsItsNameAndArgumentsObject) {
  page->answer = [](const RequestEvent&) { return json{{"content", json::array()}}; };
  post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_stats","arguments":{"book":"b"},"_meta":{}}})");
  post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_books","arguments":null}})");
  EXPECT_EQ(page->seen_requests(),
            (std::vector<std::string>{
                R"({"id":1,"kind":"call","name":"get_stats","arguments":{"book":"b"},"client":"unknown"})",
                R"({"id":2,"kind":"call","name":"list_books","client":"unknown"})"}));
}

// How the page's side of a request ends.
struct PageOutcome {
  // `value` matters for Answers alone; the other kinds leave the page without an answer.
  enum class Kind { Answers, TimesOut, Closes, CannotBeReached } kind = Kind::Answers;
  json value = nullptr;
};
PageOutcome answers(json value) { return {PageOutcome::Kind::Answers, std::move(value)}; }
PageOutcome ends(PageOutcome::Kind kind) { return {kind, nullptr}; }

struct ForwardCase {
  const char* what;
  PageOutcome outcome;
  json list;  // the JSON-RPC answer's `result`, or its `error`
  json call;
};

class Forwarding : public Handling, public ::testing::WithParamInterface<ForwardCase> {};

// Sends a list and a call to the same page outcome, because the two report failure differently: a
// list as a JSON-RPC error, a call as a tool result marked `isError`.
TEST_P(Forwarding, TurnsThePagesOutcomeIntoTheAssistantsAnswer) {
  const auto& c = GetParam();
  if (c.outcome.kind == PageOutcome::Kind::Answers) {
    page->answer = [value = c.outcome.value](const RequestEvent&) { return value; };
  }
  // The hand-over itself fails with this text, so the request never waits and `meanwhile` has
  // nothing to do.
  if (c.outcome.kind == PageOutcome::Kind::CannotBeReached) page->failure = "the window main is not open";
  // Used by both posts, so each waiting request is ended separately.
  auto meanwhile = [&] {
    if (c.outcome.kind == PageOutcome::Kind::TimesOut) clock->expire_all();
    if (c.outcome.kind == PageOutcome::Kind::Closes) table->fail_all();
  };
  json listed = result_of(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", meanwhile));
  json called = result_of(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"t"}})", meanwhile));
  EXPECT_EQ(listed.contains("error") ? listed["error"] : listed["result"], c.list);
  // Indexing a missing key of a non-const json yields null, so an unexpected JSON-RPC error shows
  // up here as a mismatch.
  EXPECT_EQ(called["result"], c.call);  // a call never ends in a JSON-RPC error
}

// -32603 is JSON-RPC's code for an internal error; the list failures below all use it.
json error(std::string message) { return json{{"code", -32603}, {"message", std::move(message)}}; }
json error_result(std::string text) {
  return json{{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", true}};
}
// `nextCursor` is there to show that a valid list passes through whole, not cut down to its
// `tools`.
const json kTools = json::parse(
    R"({"tools":[{"name":"list_books","description":"d","inputSchema":{"type":"object","properties":{}}}],"nextCursor":"n"})");
const json kResult = json::parse(R"({"content":[{"type":"text","text":"three books"}],"structuredContent":{"n":3}})");
// An error the page reports itself is a valid result and must arrive unchanged, unlike the ones
// built by error_result().
const json kOwnError = json::parse(R"({"content":[{"type":"text","text":"no such book"}],"isError":true})");
const std::string kNotValid = "Velnor could not answer: the webview's answer is not valid: ";

// Both requests get the same page answer, but each checks just the key it needs: with `tools` as
// "x" and `content` as 5, the list complains about a string and the call about a number. Messages
// give the path to the faulty item, such as `content[0].text`. In the last three cases the text is
// the same for both, and the wrapping differs.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Forwarding,
    ::testing::Values(
        ForwardCase{"a tool list", answers(kTools), kTools,
                    error_result(kNotValid + "`content` is missing")},
        ForwardCase{"a tool result", answers(kResult),
                    error(kNotValid + "`tools` is missing"), kResult},
        ForwardCase{"its own error result", answers(kOwnError),
                    error(kNotValid + "`tools` is missing"), kOwnError},
        ForwardCase{"tools as a string, content as a number",
                    answers(json{{"tools", "x"}, {"content", 5}}),
                    error(kNotValid + "`tools` must be an array, found a string"),
                    error_result(kNotValid + "`content` must be an array, found a number")},
        ForwardCase{"items of the wrong shape",
                    answers(json::parse(
                        R"({"tools":[{"name":"a","inputSchema":{"type":"string"}}],"content":[{"type":"text"}]})")),
                    error(kNotValid + "`tools[0].inputSchema.type` must be \"object\""),
                    error_result(kNotValid + "`content[0].text` is missing")},
        ForwardCase{"no answer in time", ends(PageOutcome::Kind::TimesOut), error("Velnor did not answer"),
                    error_result("Velnor did not answer")},
        ForwardCase{"the server stops", ends(PageOutcome::Kind::Closes),
                    error("Velnor stopped the assistant connection"),
                    error_result("Velnor stopped the assistant connection")},
        ForwardCase{"no window", ends(PageOutcome::Kind::CannotBeReached),
                    error("Velnor could not answer: the window main is not open"),
                    error_result("Velnor could not answer: the window main is not open")}),
    [](const auto& c) { return test::case_name(c.param.what); });

}  // namespace
}  // namespace velnor
