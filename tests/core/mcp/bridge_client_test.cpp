/*
 * Checks the small HTTP client that the bridge uses to reach the server. The Post tests send over
 * a real loopback connection to a listener with scripted answers and compare the raw request and
 * the result. The others hand bytes straight to parse_response, or build a Response by hand, to
 * cover the status line, headers, chunked bodies and event streams without a socket.
 */
#include <gtest/gtest.h>

#include "mcp/bridge_client.hpp"
#include "mcp/mcp_fixtures.hpp"

namespace velnor::bridge {
namespace {

using namespace std::chrono_literals;

TEST(Post, SendsExactlyTheRequestHeadAndBody) {
  test::ScriptedListener listener({"HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n"});
  auto answer = post(listener.port(), "/mcp", {{"Authorization", "Bearer t"}, {"X-One", "1"}}, "0123456789", 5s);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->status, 202);
  EXPECT_EQ(answer->body, "");
  ASSERT_EQ(listener.received().size(), 1u);
  // The fixed headers come first, then the caller's in the order given. Content-Length is 10 for
  // the ten digits, and Host carries the port that the listener got at run time.
  EXPECT_EQ(listener.received()[0], "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) +
                                        "\r\nConnection: close\r\nContent-Length: 10\r\nAuthorization: Bearer t\r\n"
                                        "X-One: 1\r\n\r\n0123456789");
  // The head is built from the body's length alone; without extra headers the blank line follows
  // Content-Length directly.
  EXPECT_EQ(request_head(47210, "/mcp", {}, 10),
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:47210\r\nConnection: close\r\nContent-Length: 10\r\n\r\n");
}

TEST(Post, ARefusedConnectionIsTheSystemsError) {
  auto answer = post(test::dead_port(), "/mcp", {}, "{}", 5s);
  ASSERT_FALSE(answer.ok());
  // The expected text is the system's own for a refused connection, with nothing put before it.
  EXPECT_EQ(answer.error().text(), "Connection refused");
}

TEST(Post, ReadsUntilTheServerCloses) {
  // The Content-Length understates the body: everything up to the close counts.
  test::ScriptedListener listener({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}  tail"});
  auto answer = post(listener.port(), "/mcp", {}, "{}", 5s);
  ASSERT_TRUE(answer.ok());
  // The body is 8 bytes although the header says 2.
  EXPECT_EQ(answer->body, "{}  tail");
}

struct ParseCase {
  const char* what;
  std::string bytes;
  // When this is set, parsing must fail with exactly this text, and status and body are not
  // compared.
  std::optional<std::string> failure;
  std::uint16_t status = 0;
  std::string body;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, SplitsStatusHeadersAndBody) {
  const auto& c = GetParam();
  auto parsed = parse_response(c.bytes);
  if (c.failure) {
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().text(), *c.failure);
    return;
  }
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(parsed->status, c.status);
  EXPECT_EQ(parsed->body, c.body);
}

// 70000 does not fit the 16-bit status, and a second space leaves the status field empty, so both
// count as no status line. Chunk sizes are hexadecimal: 1A is 26, and what follows the semicolon
// is ignored. In the case that says 9, ten bytes follow the size line, so nine could be taken, but
// no full line end comes after them and the body is broken.
INSTANTIATE_TEST_SUITE_P(
    Answers, Parse,
    ::testing::Values(
        ParseCase{"empty 202", "HTTP/1.1 202 Accepted\r\n\r\n", std::nullopt, 202, ""},
        ParseCase{"plus sign", "HTTP/1.1 +200 OK\r\n\r\nx", std::nullopt, 200, "x"},
        ParseCase{"status not a number", "HTTP/1.1 OK 200\r\n\r\n", "no status line"},
        ParseCase{"status too big", "HTTP/1.1 70000 X\r\n\r\n", "no status line"},
        ParseCase{"two spaces", "HTTP/1.1  200 OK\r\n\r\n", "no status line"},
        ParseCase{"no blank line", "HTTP/1.1 200 OK\r\nContent-Type: x\r\n", "incomplete answer"},
        ParseCase{"nothing", "", "incomplete answer"},
        ParseCase{"two chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n",
                  std::nullopt, 200, "helloabc"},
        ParseCase{"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n",
                  "broken chunked body"},
        ParseCase{"extension", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n1A;name=v\r\n" +
                                   std::string(26, 'z') + "\r\n0\r\n\r\n",
                  std::nullopt, 200, std::string(26, 'z')},
        ParseCase{"gzip then Chunked", "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: gzip, Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
                  std::nullopt, 200, "ok"},
        ParseCase{"chunk shorter than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc\r\n0\r\n\r\n",
                  "broken chunked body"},
        ParseCase{"size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
                  "broken chunked body"}),
    [](const auto& c) { return test::case_name(c.param.what); });

// A line without a colon is skipped, while a name with an empty value is kept. Names keep their
// spelling in the list, yet header() finds them in any case; it returns a pointer, so null is
// ruled out before it is read.
TEST(Headers, KeepOrderAndCaseAndAreTrimmed) {
  auto parsed = parse_response("HTTP/1.1 200 OK\r\nMcp-Session-Id:  abc \r\nno colon here\r\nX-Empty:\r\n\r\n");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->headers, (Headers{{"Mcp-Session-Id", "abc"}, {"X-Empty", ""}}));
  ASSERT_NE(parsed->header("mcp-session-id"), nullptr);
  EXPECT_EQ(*parsed->header("mcp-session-id"), "abc");
}

struct JsonBodyCase {
  const char* what;
  std::string content_type;
  std::string body;
  std::string json;
};

class JsonBody : public ::testing::TestWithParam<JsonBodyCase> {};

TEST_P(JsonBody, FindsTheJsonText) {
  Response response{200, {{"Content-Type", GetParam().content_type}}, GetParam().body};
  EXPECT_EQ(response.json_body(), GetParam().json);
}

// The content type alone decides, case-sensitively, whether the body is treated as a stream; JSON
// that merely looks like one is returned whole. In a stream the first data line with text wins, so
// the empty one is passed over and the second object ignored. A stream without data gives an empty
// string.
INSTANTIATE_TEST_SUITE_P(
    Bodies, JsonBody,
    ::testing::Values(JsonBodyCase{"plain JSON", "application/json", R"({"a":1})", R"({"a":1})"},
                      JsonBodyCase{"JSON that looks like a stream", "application/json", "data: {}\n\n", "data: {}\n\n"},
                      JsonBodyCase{"first non-empty data line", "text/event-stream; charset=utf-8",
                                   "event: message\r\ndata:\r\ndata:  {\"a\":1} \r\ndata: {\"b\":2}\r\n\r\n", R"({"a":1})"},
                      JsonBodyCase{"stream without data", "text/event-stream", ": keep-alive\n\n", ""},
                      JsonBodyCase{"type in capitals is not a stream", "Text/Event-Stream", "data: {}", "data: {}"}),
    [](const auto& c) { return test::case_name(c.param.what); });

}  // namespace
}  // namespace velnor::bridge
