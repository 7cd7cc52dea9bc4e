/*
 * Runs a real Server on a four-thread runtime and speaks HTTP to it over local sockets, checking
 * what it accepts, how it words refusals and when it closes connections. A test changes settings,
 * calls start(), builds request text with bytes() and compares the answer as text. Waits for the
 * page run on a clock that the test expires by hand, while the limits on heads, bodies and idle
 * connections run in real time. Since the server works on other threads, a test must wait for a
 * state before acting on it, through a future, a blocking read or eventually().
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <map>

#include "mcp/auth.hpp"
#include "mcp/mcp_fixtures.hpp"
#include "mcp/server.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The keys stand in alphabetical order, as nlohmann::json writes them; answers are compared as
// exact text.
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// The message is pasted in without JSON escaping, so it must hold no quotes or backslashes.
std::string refusal_body(const std::string& message) {
  return R"({"error":{"code":-32000,"message":")" + message + R"("},"id":null,"jsonrpc":"2.0"})";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the pattern is not
  // replaced again. The pattern must not be empty, or the loop would never end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A request as a test writes it: the bridge's headers unless a case changes them
// (nullopt leaves one out). "{port}" and "{token}" stand for the running server's.
struct Req {
  std::string method = "POST";
  std::string target = "/mcp";
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  std::string body = kPing;
  bool close = true;
};

struct ServerTest : ::testing::Test {
  test::ScratchDir dir;
  std::shared_ptr<test::FakePage> page = std::make_shared<test::FakePage>();
  std::shared_ptr<test::ManualDeadlines> clock = std::make_shared<test::ManualDeadlines>();
  Settings settings;
  // Member order matters: the runtime is declared after the page, the clock and the directory, so
  // it is destroyed before them.
  test::Runtime runtime{4};
  std::shared_ptr<Server> server;

  ServerTest() {
    settings.info_path = dir.path() / "mcp.json";
    settings.token_path = dir.path() / "mcp-token";
    settings.ports = {};  // any free port: the fixed ones may be taken on a test machine
    settings.deadlines = clock;
  }
  ~ServerTest() override { stop(); }

  // Returns nothing because ASSERT_TRUE needs a void function. The settings are handed over here,
  // so a test changes them first; a test may stop and start again, and the page is then pointed at
  // the new server's table.
  void start() {
    auto started = Server::start(settings, std::make_unique<test::FakeWebview>(page), runtime.io.get_executor());
    ASSERT_TRUE(started.ok()) << started.error().message();
    server = std::move(started).value();
    page->table = &server->requests();
  }
  // Stops the server; false when the stop did not end (a hang).
  bool stop() {
    // No server counts as stopped, so the destructor may run after a test that has already stopped
    // it.
    if (!server) return true;
    auto done = asio::co_spawn(runtime.io, server->shutdown(), asio::use_future);
    // The fixture gives up its reference before waiting, so the shutdown must keep alive whatever
    // it still uses. Afterwards port() and bytes() must not be called until the next start().
    server.reset();
    return done.wait_for(20s) == std::future_status::ready;
  }
  std::uint16_t port() const { return server->port(); }

  std::string fill(const std::string& text) const {
    return replace_all(replace_all(text, "{port}", std::to_string(server->port())), "{token}", server->token());
  }
  std::string bytes(const Req& r) const {
    std::vector<std::pair<std::string, std::optional<std::string>>> fields = {
        {"Host", "127.0.0.1:{port}"},
        {"Authorization", "Bearer {token}"},
        {"Content-Type", "application/json"},
        {"Accept", "application/json, text/event-stream"}};
    for (const auto& [name, value] : r.changes) {
      // Names are compared with their case. A change to "Host" therefore replaces the default,
      // while one to "host" adds a second host header, which the duplicate cases rely on. A value
      // of nullopt stays in the list and is skipped when the lines are written.
      auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
      if (it != fields.end()) {
        it->second = value;
      } else {
        fields.emplace_back(name, value);
      }
    }
    std::string out = r.method + " " + r.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : fields) {
      if (value) out += name + ": " + *value + "\r\n";
    }
    if (r.close) out += "Connection: close\r\n";
    const bool chunked = std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "Transfer-Encoding"; });
    // The length is counted before fill() runs, so a body must not contain "{port}" or "{token}",
    // whose replacement would change its size. A chunked request gets no length, and its body must
    // already be written as chunks.
    if (!chunked) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "\r\n" + r.body;
    return fill(out);
  }
  bridge::Response send(const Req& r) { return test::exchange(port(), bytes(r)); }
};

// Holds accepted requests too, with 200 or 202, so that a rule can be tested on both sides. The
// body may use the placeholders, as fill() is applied to it before the comparison.
struct RefusalCase {
  const char* what;
  Req request;
  unsigned status;
  std::string body;
  std::optional<std::pair<std::string, std::string>> header = {};  // one the answer must carry
};

class Refusals : public ServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerWithTheirStatusAndExactBody) {
  const auto& c = GetParam();
  start();
  bridge::Response answer = send(c.request);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, fill(c.body));
  if (answer.status != 202) {
    ASSERT_NE(answer.header("Content-Type"), nullptr);
    EXPECT_EQ(*answer.header("Content-Type"), "application/json");
  }
  if (c.header) {
    ASSERT_NE(answer.header(c.header->first), nullptr) << c.header->first;
    EXPECT_EQ(*answer.header(c.header->first), c.header->second);
  }
  // Even the accepted cases are pings or a notification, which the server settles without asking
  // the page.
  EXPECT_TRUE(page->seen_requests().empty());
}

Req with(std::vector<std::pair<std::string, std::optional<std::string>>> changes, std::string target = "/mcp") {
  Req r;
  r.changes = std::move(changes);
  r.target = std::move(target);
  return r;
}
Req method(std::string name) {
  Req r;
  r.method = std::move(name);
  return r;
}
Req body(std::string text, std::vector<std::pair<std::string, std::optional<std::string>>> changes = {}) {
  Req r;
  r.body = std::move(text);
  r.changes = std::move(changes);
  return r;
}

const std::string kUnauthorized = refusal_body("Unauthorized: a valid token is required");
const std::string kTooLarge = refusal_body("Payload Too Large: request body exceeds 1048576 bytes");
const std::pair<std::string, std::string> kBearerChallenge{"WWW-Authenticate", "Bearer"};
const std::string kTwoMiB = std::string(2 * 1024 * 1024, ' ');

// Some cases pin the order of the checks by breaking two rules at once. A bad origin without a
// token gives 403, so the origin comes first; a missing token on /other gives 401 and not 404, so
// the token comes before the path; and 2 MiB without a token give 401 and not 413, so the token
// also comes before the body size. The scheme is matched without regard to case and may be
// followed by several spaces, but not by a tab. The path is matched exactly, apart from a query.
INSTANTIATE_TEST_SUITE_P(
    Gate, Refusals,
    ::testing::Values(
        RefusalCase{"no origin passes", with({}), 200, kPong},
        RefusalCase{"own origin passes", with({{"Origin", "http://localhost:{port}"}}), 200, kPong},
        RefusalCase{"query passes", with({}, "/mcp?x=1"), 200, kPong},
        RefusalCase{"bad origin before token", with({{"Origin", "http://evil.example"}, {"Authorization", std::nullopt}}),
                    403, refusal_body("Forbidden: this Origin is not allowed")},
        RefusalCase{"origin with a slash", with({{"Origin", "http://localhost:{port}/"}}), 403,
                    refusal_body("Forbidden: this Origin is not allowed")},
        RefusalCase{"origin not ASCII", with({{"Origin", "http://localhost:{port}\xc3\xa9"}}), 403,
                    refusal_body("Forbidden: this Origin is not allowed")},
        RefusalCase{"token before path", with({{"Authorization", std::nullopt}}, "/other"), 401, kUnauthorized,
                    kBearerChallenge},
        RefusalCase{"scheme in small letters", with({{"Authorization", "bearer {token}"}}), 200, kPong},
        RefusalCase{"two spaces", with({{"Authorization", "BEARER  {token}"}}), 200, kPong},
        RefusalCase{"token and more", with({{"Authorization", "Bearer {token} more"}}), 401, kUnauthorized,
                    kBearerChallenge},
        RefusalCase{"other scheme", with({{"Authorization", "Token {token}"}}), 401, kUnauthorized, kBearerChallenge},
        RefusalCase{"tab for space", with({{"Authorization", "Bearer\t{token}"}}), 401, kUnauthorized, kBearerChallenge},
        RefusalCase{"scheme alone", with({{"Authorization", "Bearer"}}), 401, kUnauthorized, kBearerChallenge},
        RefusalCase{"wrong token", with({{"Authorization", "Bearer 0123"}}), 401, kUnauthorized, kBearerChallenge},
        RefusalCase{"path in capitals", with({}, "/MCP"), 404, refusal_body("Not Found")},
        RefusalCase{"path with a slash", with({}, "/mcp/"), 404, refusal_body("Not Found")},
        RefusalCase{"root path", with({}, "/"), 404, refusal_body("Not Found")},
        RefusalCase{"big body refused by the gate", body(kTwoMiB, {{"Authorization", std::nullopt}}), 401,
                    kUnauthorized, kBearerChallenge}),
    [](const auto& c) { return test::case_name(c.param.what); });

// These requests mostly carry a valid token and fail on a later rule. A doubled Host header is the
// exception: it gives 400 even with no token. The host name is matched without regard to case, and
// LocalHost:1 passes although the server listens elsewhere. An Accept header must allow JSON with
// a quality above zero, or be absent. A batch passes when no version is named, but under
// 2025-06-18 it gives 400 with a JSON-RPC error. The chunk size 200000 is hexadecimal, 2097152
// bytes, so the limit holds without a Content-Length as well.
INSTANTIATE_TEST_SUITE_P(
    Transport, Refusals,
    ::testing::Values(
        RefusalCase{"GET", method("GET"), 405, refusal_body("Method Not Allowed"),
                    std::pair<std::string, std::string>{"Allow", "POST"}},
        RefusalCase{"DELETE", method("DELETE"), 405, refusal_body("Method Not Allowed"),
                    std::pair<std::string, std::string>{"Allow", "POST"}},
        RefusalCase{"other host", with({{"Host", "evil.example:{port}"}}), 403,
                    refusal_body("Forbidden: this Host is not allowed")},
        RefusalCase{"no host", with({{"Host", std::nullopt}}), 403, refusal_body("Forbidden: this Host is not allowed")},
        RefusalCase{"host with a bad port", with({{"Host", "localhost:x"}}), 403,
                    refusal_body("Forbidden: this Host is not allowed")},
        RefusalCase{"two hosts, the second another name", with({{"host", "evil.example"}}), 400,
                    refusal_body("Bad Request")},
        RefusalCase{"two hosts before the token", with({{"host", "127.0.0.1"}, {"Authorization", std::nullopt}}), 400,
                    refusal_body("Bad Request")},
        RefusalCase{"localhost, any port", with({{"Host", "LocalHost:1"}}), 200, kPong},
        RefusalCase{"IPv6 loopback", with({{"Host", "[::1]"}}), 200, kPong},
        RefusalCase{"unknown protocol version", with({{"MCP-Protocol-Version", "1999-01-01"}}), 400,
                    refusal_body("Bad Request: Unsupported MCP-Protocol-Version: 1999-01-01")},
        RefusalCase{"known protocol version", with({{"mcp-protocol-version", "2024-11-05"}}), 200, kPong},
        RefusalCase{"plain text body", with({{"Content-Type", "text/plain"}}), 415, refusal_body("Unsupported Media Type")},
        RefusalCase{"no content type", with({{"Content-Type", std::nullopt}}), 415,
                    refusal_body("Unsupported Media Type")},
        RefusalCase{"JSON with a charset", with({{"Content-Type", "Application/JSON; charset=utf-8"}}), 200, kPong},
        RefusalCase{"accepts only HTML", with({{"Accept", "text/html"}}), 406, refusal_body("Not Acceptable")},
        RefusalCase{"accepts JSON at quality zero", with({{"Accept", "application/json;q=0, text/html"}}), 406,
                    refusal_body("Not Acceptable")},
        RefusalCase{"accepts anything", with({{"Accept", "*/*"}}), 200, kPong},
        RefusalCase{"accepts event streams only", with({{"Accept", "text/event-stream"}}), 406,
                    refusal_body("Not Acceptable")},
        RefusalCase{"accepts any text only", with({{"Accept", "text/*"}}), 406, refusal_body("Not Acceptable")},
        RefusalCase{"batch under the assumed version", body(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"), 200,
                    R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
        RefusalCase{"batch under 2025-06-18",
                    body(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", {{"MCP-Protocol-Version", "2025-06-18"}}),
                    400, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        RefusalCase{"no accept", with({{"Accept", std::nullopt}}), 200, kPong},
        RefusalCase{"body over the limit", body(kTwoMiB), 413, kTooLarge},
        RefusalCase{"chunked body over the limit",
                    body("200000\r\n" + std::string(0x200000, ' ') + "\r\n0\r\n\r\n",
                         {{"Transfer-Encoding", "chunked"}}),
                    413, kTooLarge},
        RefusalCase{"notification", body(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, ""}),
    [](const auto& c) { return test::case_name(c.param.what); });

TEST_F(ServerTest, TakesTheFirstFreePortAndAnnouncesItPrivately) {
  test::ScratchDir other;
  // A port held by someone else, then one that is free.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(busy, 1);
  socklen_t length = sizeof address;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t taken = ntohs(address.sin_port);
  const std::uint16_t free = test::dead_port();
  // The order counts: the server must fail on the held port and go on to the second.
  settings.ports = {taken, free};
  start();
  ::close(busy);

  EXPECT_EQ(port(), free);
  auto announced = auth::read_file(settings.info_path);
  ASSERT_TRUE(announced.has_value());
  EXPECT_EQ(announced->port, free);
  EXPECT_EQ(announced->token, server->token());
  // The token file holds the bare token, without even a final newline.
  EXPECT_EQ(test::read_bytes(settings.token_path), server->token());
  for (const auto& path : {settings.info_path, settings.token_path}) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".writing")) << entry.path();
  }
}

TEST_F(ServerTest, ARegeneratedTokenRefusesTheOldOneFromTheNextRequestOn) {
  start();
  const std::string old = server->token();
  const std::uint16_t before = port();
  auto fresh = server->regenerate_token();
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(*fresh, old);
  EXPECT_EQ(port(), before);
  EXPECT_EQ(auth::read_file(settings.info_path), (auth::McpFile{before, *fresh}));
  // The old token is written out, because the "{token}" placeholder would be filled with the new
  // one.
  EXPECT_EQ(send(with({{"Authorization", "Bearer " + old}})).status, 401);
  EXPECT_EQ(send(with({})).body, kPong);
}

TEST_F(ServerTest, KeepsAConnectionAliveUntilTheClientClosesIt) {
  start();
  test::RawClient client(port());
  Req kept;
  kept.close = false;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.send(bytes(kept)));
    auto answer = bridge::parse_response(client.read_one());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->body, kPong);
  }
  // A refusal keeps the connection too; a request that asks to close ends it.
  ASSERT_TRUE(client.send(bytes(with({{"Authorization", std::nullopt}}))));
  auto last = bridge::parse_response(client.read_to_end());
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->status, 401);
}

TEST_F(ServerTest, ForwardsToolsToThePageAndTimesOutOnItsClock) {
  page->answer = [](const RequestEvent& event) -> std::optional<json> {
    if (event.kind == RequestKind::List) return json{{"tools", json::array()}};
    return std::nullopt;  // calls wait
  };
  start();
  EXPECT_EQ(send(body(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})")).body,
            R"({"id":"l","jsonrpc":"2.0","result":{"tools":[]}})");

  // send() blocks until the answer comes, so it runs on its own thread while this one moves the
  // clock.
  auto call = std::async(std::launch::async, [&] {
    return send(body(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"slow"}})"));
  });
  // Expiring earlier would find no deadline to end, and the call would go on waiting.
  ASSERT_TRUE(test::eventually([&] { return clock->armed() == 1; }));
  clock->expire_all();
  // A time-out reaches the client as a tool result marked isError, not as a JSON-RPC error.
  EXPECT_EQ(call.get().body,
            R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"Velnor did not answer","type":"text"}],"isError":true}})");
}

TEST_F(ServerTest, StopAnswersAWaitingCallAtOnceAndEndsIdleAndHalfSentConnections) {
  settings.head_timeout = 1h;  // only the stop can end these
  settings.idle_timeout = 1h;
  settings.request_timeout = 1h;
  start();
  auto call = std::async(std::launch::async, [&] {
    return send(body(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"slow"}})"));
  });
  ASSERT_TRUE(test::eventually([&] { return clock->armed() == 1; }));

  test::RawClient idle(port());
  Req kept;
  kept.close = false;
  idle.send(bytes(kept));
  // Reading the answer makes sure this connection is resting between requests when the stop comes.
  EXPECT_NE(idle.read_one().find(kPong), std::string::npos);
  test::RawClient half(port());
  // The empty line that ends a head is missing, so the server is still waiting for the rest.
  half.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  test::RawClient silent(port());

  ASSERT_TRUE(stop()) << "the stop waited on a connection";
  EXPECT_EQ(call.get().body,
            R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"Velnor stopped the assistant connection","type":"text"}],"isError":true}})");
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(half.closed_by_server());
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_EQ(clock->armed(), 0);
}

// Connections that never send a request, or send it too slowly, hold no place a
// client with the token needs: at the limit the one that waited longest gives way.
TEST_F(ServerTest, AtTheLimitTheLongestIdleConnectionGivesWay) {
  settings.max_connections = 4;
  start();
  std::vector<std::unique_ptr<test::RawClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<test::RawClient>(port()));
    ASSERT_TRUE(held.back()->connected());
    // Connections 0 and 2 stay silent, 1 and 3 send an unfinished head, so both kinds hold places.
    if (i % 2 == 1) {
      ASSERT_TRUE(held.back()->send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
  }
  // A fifth connection at a limit of four: held[0] must go for it to be served.
  EXPECT_EQ(send(with({})).body, kPong);
  EXPECT_TRUE(held.front()->closed_by_server()) << "the oldest idle connection gave way";
  EXPECT_EQ(send(with({})).body, kPong);
}

// Clients that connect at once, more than the limit: a connection that gives way with
// its request on its way is told the server is busy, never closed without a word.
TEST_F(ServerTest, PastTheLimitEveryRequestIsAnswered) {
  settings.max_connections = 4;
  // Long enough for every request to arrive however loaded the machine.
  settings.head_timeout = 1min;
  settings.displaced_grace = 1min;
  start();
  std::vector<std::unique_ptr<test::RawClient>> clients;
  for (int i = 0; i < 12; ++i) {
    // All twelve connect before the first one sends, so at a limit of 4 some must give way while
    // their requests are still to come.
    clients.push_back(std::make_unique<test::RawClient>(port()));
    ASSERT_TRUE(clients.back()->connected());
  }
  for (auto& client : clients) ASSERT_TRUE(client->send(bytes(with({}))));
  int served = 0;
  int busy = 0;
  for (auto& client : clients) {
    auto answer = bridge::parse_response(client->read_to_end());
    ASSERT_TRUE(answer.ok()) << "a request got no answer";
    if (answer->status == 200) {
      EXPECT_EQ(answer->body, kPong);
      ++served;
    } else {
      EXPECT_EQ(answer->status, 503);
      EXPECT_EQ(answer->body, refusal_body("Service Unavailable"));
      ++busy;
    }
  }
  // How many more than four are served depends on how quickly places become free, so only the
  // lower bound is fixed.
  EXPECT_GE(served, 4);
  EXPECT_EQ(served + busy, 12);
  EXPECT_EQ(send(with({})).body, kPong);
}

TEST_F(ServerTest, PastTheLimitOfBusyConnectionsTheNextIsToldAndClosed) {
  settings.max_connections = 2;
  start();
  // Two calls that wait for the page hold both places; neither may give way.
  std::vector<std::future<bridge::Response>> calls;
  for (int i = 0; i < 2; ++i) {
    // i is captured by value, since the loop changes it while the thread may still be reading it.
    calls.push_back(std::async(std::launch::async, [&, i] {
      return send(body(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"slow"}})"));
    }));
  }
  ASSERT_TRUE(test::eventually([&] { return clock->armed() == 2; }));
  // Unlike a connection that rests or is still sending its head, one with a running call is not
  // displaced, so the newcomer is refused.
  bridge::Response over = send(with({}));
  EXPECT_EQ(over.status, 503);
  EXPECT_EQ(over.body, refusal_body("Service Unavailable"));
  clock->expire_all();
  // The expired calls still give HTTP 200, because the time-out is reported inside the tool
  // result.
  for (auto& call : calls) EXPECT_EQ(call.get().status, 200);
  EXPECT_EQ(send(with({})).body, kPong);
}

// The head is due a short time after the connection (a later one after its first
// byte), however steadily its bytes trickle in; a kept connection may rest longer
// between requests.
TEST_F(ServerTest, AHeadThatDoesNotArriveInTimeClosesItsConnection) {
  settings.head_timeout = 300ms;
  settings.idle_timeout = 1h;
  settings.request_timeout = 1h;
  start();
  test::RawClient silent(port());
  EXPECT_TRUE(silent.closed_by_server());

  test::RawClient trickling(port());
  std::atomic<bool> closed{false};
  std::thread dripping([&] {
    trickling.send("POST /mcp HTTP/1.1\r\nX-Slow: ");
    // At least 20 seconds of dripping, 2000 times 10ms, far beyond the 300ms limit. The gaps
    // between bytes are only about 10ms, so a limit that restarted on each byte would not close
    // the connection.
    for (int i = 0; i < 2000 && !closed.load(); ++i) {
      if (!trickling.send("x")) return;
      std::this_thread::sleep_for(10ms);
    }
  });
  closed = trickling.closed_by_server();
  dripping.join();
  EXPECT_TRUE(closed.load()) << "a trickling head kept its connection";

  test::RawClient kept(port());
  Req again;
  again.close = false;
  ASSERT_TRUE(kept.send(bytes(again)));
  EXPECT_NE(kept.read_one().find(kPong), std::string::npos);
  // A rest of 600ms, twice the head limit: that limit must not run between requests, where the
  // idle limit of one hour applies.
  std::this_thread::sleep_for(settings.head_timeout * 2);
  ASSERT_TRUE(kept.send(bytes(again)));
  EXPECT_NE(kept.read_one().find(kPong), std::string::npos) << "a rest between requests closed the connection";
}

TEST_F(ServerTest, IdleAndStalledConnectionsAreClosed) {
  settings.idle_timeout = 50ms;
  settings.request_timeout = 1h;
  start();
  test::RawClient idle(port());
  Req kept;
  kept.close = false;
  ASSERT_TRUE(idle.send(bytes(kept)));
  EXPECT_NE(idle.read_one().find(kPong), std::string::npos);
  EXPECT_TRUE(idle.closed_by_server());
  stop();

  settings.idle_timeout = 1h;
  // With the idle limit at an hour, it is the limit on the request that has to close this
  // connection.
  settings.request_timeout = 50ms;
  start();
  test::RawClient stalled(port());
  Req half = body(kPing);
  std::string request = bytes(half);
  // Content-Length still names the whole body, so the server waits for five bytes that never come.
  stalled.send(request.substr(0, request.size() - 5));  // the head, and part of the body
  EXPECT_TRUE(stalled.closed_by_server());
}

TEST_F(ServerTest, AnOversizedHeadIsRefused) {
  start();
  // The filler alone is 9000 bytes, enough to pass the limit on the head; the client must get a
  // status and not just a closed connection.
  Req huge = with({{"X-Filler", std::string(9000, 'x')}});
  bridge::Response answer = send(huge);
  EXPECT_EQ(answer.status, 431);
  EXPECT_EQ(send(with({})).status, 200);  // the server goes on
}

}  // namespace
}  // namespace velnor
