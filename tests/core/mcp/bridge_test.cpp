/*
 * Checks the bridge inside the test process: one line from the client goes into handle(), and what
 * to print, if anything, comes out. A BridgeRun gives each bridge its own mcp.json and records its
 * diagnostics, and a scripted listener plays the server, or the file is left out to put the bridge
 * offline. From there the tests cover passing answers on, keeping a session, and answering without
 * a server. The rest checks what surrounds that path: where mcp.json lies, which language is
 * chosen, and how input is cut into lines within a size limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "data/data_dirs.hpp"
#include "mcp/auth.hpp"
#include "mcp/bridge.hpp"
#include "mcp/closed.hpp"
#include "mcp/gate.hpp"
#include "mcp/mcp_fixtures.hpp"
#include "platform/system_locale.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

const std::string kClosed(closed::kEnglish);

// A bridge whose mcp.json names `port`, with what it says on standard error kept.
struct BridgeRun {
  test::ScratchDir dir;
  std::vector<std::string> said;
  Bridge bridge;

  explicit BridgeRun(std::optional<std::uint16_t> port) {
    bridge.path = dir.path() / "mcp.json";
    // The callback keeps a pointer to this object, so a BridgeRun must stay where it was built and
    // not be copied or moved.
    bridge.diagnose = [this](std::string_view text) { said.emplace_back(text); };
    if (port) {
      // EXPECT is used because the ASSERT macros return from the function, which a constructor
      // does not allow.
      EXPECT_TRUE(auth::write_file(bridge.path, {*port, "tok"}).ok());
    }
  }
};

// Each header passed in must bring its own line end; the blank line is added here. No
// Content-Length is written, so the body runs until the connection closes.
std::string http(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}
const std::string kJson = "Content-Type: application/json\r\n";

struct ExchangeCase {
  const char* what;
  std::string line;
  std::string answer;  // the server's bytes
  // nullopt means that nothing at all is printed for the client.
  std::optional<std::string> output;
  std::vector<std::string> said;
};

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, PassesTheAnswerOnOnce) {
  const auto& c = GetParam();
  test::ScriptedListener server({c.answer});
  BridgeRun run(server.port());
  EXPECT_EQ(run.bridge.handle(c.line), c.output);
  EXPECT_EQ(run.said, c.said);
  // Exactly one request may arrive: a bad answer must not make the bridge send the message again,
  // since a tool call could then run twice.
  ASSERT_EQ(server.received().size(), 1u);
  // The answer is written out anew with sorted keys, but the request's body must be the client's
  // own bytes.
  EXPECT_TRUE(server.received()[0].ends_with("\r\n\r\n" + c.line));  // the line exactly as read
}

const std::string kCall = R"({"jsonrpc":"2.0","id":"abc","method":"tools/call","params":{"name":"x"}})";
const std::string kNote = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
// The server refuses before it has read the message, so its id is null; the bridge has to put in
// the id the client waits for.
const std::string kRefusal = R"({"error":{"code":-32000,"message":"Unauthorized: a valid token is required"},"id":null,"jsonrpc":"2.0"})";

// A request gets an answer with its own id whatever comes back: an empty or plain-text body turns
// into error -32603 with the HTTP status. Notifications and the client's own responses print
// nothing, even when refused. An answer that breaks off counts as an unreachable server, with the
// closed text and a diagnostic. In the chunked case the sizes are hexadecimal: 5 covers the first
// piece and 22, which is 34, the rest.
INSTANTIATE_TEST_SUITE_P(
    Answers, Exchange,
    ::testing::Values(
        ExchangeCase{"a notification accepted", kNote, http("202 Accepted", "", ""), std::nullopt, {}},
        ExchangeCase{"a plain-text failure", kCall, http("500 Internal Server Error", "Content-Type: text/plain\r\n", "oops"),
                     R"({"error":{"code":-32603,"message":"Velnor answered HTTP 500"},"id":"abc","jsonrpc":"2.0"})", {}},
        ExchangeCase{"an empty answer to a request", kCall, http("200 OK", kJson, ""),
                     R"({"error":{"code":-32603,"message":"Velnor answered HTTP 200"},"id":"abc","jsonrpc":"2.0"})", {}},
        ExchangeCase{"a request taken for a notification", kCall, http("202 Accepted", "", ""),
                     R"({"error":{"code":-32603,"message":"Velnor answered HTTP 202"},"id":"abc","jsonrpc":"2.0"})", {}},
        ExchangeCase{"a refusal names the request's id", kCall, http("401 Unauthorized", kJson, kRefusal),
                     R"({"error":{"code":-32000,"message":"Unauthorized: a valid token is required"},"id":"abc","jsonrpc":"2.0"})", {}},
        ExchangeCase{"a refusal of a notification", kNote, http("401 Unauthorized", kJson, kRefusal), std::nullopt, {}},
        ExchangeCase{"the client's own response", R"({"jsonrpc":"2.0","id":4,"result":{}})", http("202 Accepted", "", ""),
                     std::nullopt, {}},
        ExchangeCase{"keys come out sorted", kCall, http("200 OK", kJson, R"({"result":{"b":1,"a":[{"z":0,"y":1}]},"jsonrpc":"2.0","id":"abc"})"),
                     R"({"id":"abc","jsonrpc":"2.0","result":{"a":[{"y":1,"z":0}],"b":1}})", {}},
        ExchangeCase{"an event stream", kCall,
                     http("200 OK", "Content-Type: text/event-stream\r\n",
                          "event: message\ndata: {\"id\":\"abc\",\"jsonrpc\":\"2.0\",\"result\":{}}\n\n"),
                     R"({"id":"abc","jsonrpc":"2.0","result":{}})", {}},
        ExchangeCase{"a chunked answer", kCall,
                     http("200 OK", "Transfer-Encoding: chunked\r\n" + kJson, "5\r\n{\"id\"\r\n22\r\n:\"abc\",\"jsonrpc\":\"2.0\",\"result\":1}\r\n0\r\n\r\n"),
                     R"({"id":"abc","jsonrpc":"2.0","result":1})", {}},
        ExchangeCase{"a broken chunked answer", kCall, http("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nab"),
                     R"({"id":"abc","jsonrpc":"2.0","result":{"content":[{"text":")" + kClosed + R"(","type":"text"}],"isError":true}})",
                     {"mcp bridge: Velnor is not reachable (broken chunked body)"}},
        ExchangeCase{"an answer cut in its head", kCall, "HTTP/1.1 200 OK\r\nContent-Ty",
                     R"({"id":"abc","jsonrpc":"2.0","result":{"content":[{"text":")" + kClosed + R"(","type":"text"}],"isError":true}})",
                     {"mcp bridge: Velnor is not reachable (incomplete answer)"}}),
    [](const auto& c) { return test::case_name(c.param.what); });

TEST(BridgeSession, KeepsTheSessionAndProtocolTheServerGave) {
  // The answers are used in order: the first gives the session id and protocol version, the other
  // two only let the later messages through.
  test::ScriptedListener server(
      {http("200 OK", kJson + "mcp-session-id: s1\r\n", R"({"id":1,"jsonrpc":"2.0","result":{"protocolVersion":"2025-06-18"}})"),
       http("202 Accepted", "", ""), http("200 OK", kJson, R"({"id":2,"jsonrpc":"2.0","result":{}})")});
  BridgeRun run(server.port());
  const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  ASSERT_TRUE(run.bridge.handle(init).has_value());
  EXPECT_EQ(run.bridge.handle(kNote), std::nullopt);
  ASSERT_TRUE(run.bridge.handle(R"({"jsonrpc":"2.0","id":2,"method":"ping"})").has_value());

  auto sent = server.received();
  ASSERT_EQ(sent.size(), 3u);
  const std::string base = "Authorization: Bearer tok\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
  // The blank line right after the base headers proves that the first request names no session or
  // version yet.
  EXPECT_NE(sent[0].find(base + "\r\n"), std::string::npos) << sent[0];
  // Both later messages, the notification included, must carry the two values learnt from the
  // first answer.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_NE(sent[i].find(base + "Mcp-Session-Id: s1\r\nMCP-Protocol-Version: 2025-06-18\r\n\r\n"), std::string::npos)
        << sent[i];
  }
}

// Such a line may be a request whose client waits for its answer: it gets the Parse
// error, with a null id since its own cannot be read.
TEST(BridgeLines, ThatAreNotJsonAreReportedAnsweredAsParseErrorsAndNeverSent) {
  // The server is reachable and has no answers scripted, so an empty list of requests at the end
  // shows that the lines were held back, not that sending failed.
  test::ScriptedListener server({});
  BridgeRun run(server.port());
  for (std::string line : {std::string("ping"), std::string("{\"id\":1,\"method\":\"p\xc3(\"}"),
                           std::string(100000, '['), std::string("{\"a\":1} trailing"),
                           std::string(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{"query":"voile \ud800"}}})")}) {
    EXPECT_EQ(run.bridge.handle(line), R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  }
  ASSERT_EQ(run.said.size(), 5u);
  for (const auto& text : run.said) {
    EXPECT_TRUE(text.starts_with("mcp bridge: ignored a line that is not JSON: ")) << text;
  }
  // Index 1 is the line with the broken bytes; its message must name the encoding as the reason.
  EXPECT_NE(run.said[1].find("UTF-8"), std::string::npos) << run.said[1];
  EXPECT_TRUE(server.received().empty());
}

TEST(BridgeOffline, AnswersABatchMessageByMessage) {
  BridgeRun run(std::nullopt);
  // Of the four entries, the ping and the unknown method get answers, the notification gets none,
  // and the number 7 is an invalid request with a null id. The answers stay in one array, in
  // order.
  EXPECT_EQ(run.bridge.handle(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},7,)"
                              R"({"jsonrpc":"2.0","id":2,"method":"resources/list"}])"),
            R"([{"id":1,"jsonrpc":"2.0","result":{}},{"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"},)"
            R"({"error":{"code":-32601,"message":"Method not found"},"id":2,"jsonrpc":"2.0"}])");
  // Without any request in the batch nothing is printed, not even an empty array. The empty batch
  // below is itself invalid and gets a single object.
  EXPECT_EQ(run.bridge.handle(R"([{"jsonrpc":"2.0","method":"notifications/x"}])"), std::nullopt);
  EXPECT_EQ(run.bridge.handle("[]"), R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})");
}

TEST(BridgeOffline, AnswersTheBasicRequestsItself) {
  BridgeRun run(std::nullopt);
  run.bridge.french = true;
  const std::string fr(closed::kFrench);
  // The protocol version the client asked for is repeated in the answer.
  EXPECT_EQ(run.bridge.handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":")" + fr +
                R"(","protocolVersion":"2024-11-05","serverInfo":{"name":"Velnor","version":"0.3.3"}}})");
  // An id that is present but null still makes this a request, so it is answered; only a message
  // without an id is taken for a notification.
  EXPECT_EQ(run.bridge.handle(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"), R"({"id":null,"jsonrpc":"2.0","result":{}})");
  // An id of an unusual type is returned unchanged, and a method that is not a string, below,
  // counts as an unknown one.
  EXPECT_EQ(run.bridge.handle(R"({"jsonrpc":"2.0","id":[1],"method":"tools/list"})"),
            R"({"error":{"code":-32603,"message":")" + fr + R"("},"id":[1],"jsonrpc":"2.0"})");
  EXPECT_EQ(run.bridge.handle(R"({"jsonrpc":"2.0","id":5,"method":7})"),
            R"({"error":{"code":-32601,"message":"Method not found"},"id":5,"jsonrpc":"2.0"})");
  EXPECT_EQ(run.bridge.handle(kNote), std::nullopt);
  // One diagnostic for each of the five messages, including the notification that got no answer.
  EXPECT_EQ(run.said.size(), 5u);
  EXPECT_EQ(run.said[0], "mcp bridge: Velnor is not reachable (no mcp.json)");
}

TEST(BridgePath, IsTheApplicationsDataFolder) {
  auto folder = data_folder();
  ASSERT_TRUE(folder.ok());
  // The bridge must look where the application keeps its data; with two different folders it would
  // always seem offline.
  EXPECT_EQ(bridge::connection_file(), *folder / "mcp.json");
}

struct LanguageCase {
  std::map<std::string, std::string> env;
  // What the system's own configuration says, used when no variable decides.
  std::optional<std::string> system;
  bool french;
};

class Language : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Language, TheFirstSetVariableDecides) {
  const auto& c = GetParam();
  // Reads from the case instead of the real environment, so the result does not depend on the
  // machine. A missing name gives null, as getenv does, and the pointers stay valid because the
  // case owns the strings.
  auto getenv = [&](const char* name) -> const char* {
    auto it = c.env.find(name);
    return it == c.env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(closed::system_is_french(getenv, [&] { return c.system; }), c.french);
}

// An empty value or one that is not UTF-8 is passed over, while "C" is a real choice and ends the
// search as not French. Case does not matter, as FR_ca shows, and the first entry of a LANGUAGE
// list counts. The last case shows that a set LANG outweighs the system's French.
INSTANTIATE_TEST_SUITE_P(
    Environments, Language,
    ::testing::Values(LanguageCase{{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, std::nullopt, true},
                      LanguageCase{{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, std::nullopt, false},
                      LanguageCase{{{"LC_MESSAGES", "FR_ca"}, {"LANG", "en_US"}}, std::nullopt, true},
                      LanguageCase{{{"LANGUAGE", "fr:en"}}, std::nullopt, true},
                      LanguageCase{{{"LC_ALL", "\xff\xfe"}, {"LANG", "fr_BE"}}, std::nullopt, true},
                      LanguageCase{{}, "fr_FR.UTF-8", true},
                      LanguageCase{{}, " en_GB ", false},
                      LanguageCase{{}, std::nullopt, false},
                      LanguageCase{{{"LANG", "en_US.UTF-8"}}, "fr_FR.UTF-8", false}));

TEST(SystemLocale, ReadsTheLocaleConfiguration) {
  EXPECT_EQ(platform::locale_from_config("# comment\nLANG=\"fr_FR.UTF-8\"\n"), "fr_FR.UTF-8");
  // LC_MESSAGES wins although it comes second, so the whole text has to be read before deciding.
  // Quotes are removed above, and an empty LANG below counts as none.
  EXPECT_EQ(platform::locale_from_config("LANG=en_US.UTF-8\nLC_MESSAGES=fr_FR.UTF-8\n"), "fr_FR.UTF-8");
  EXPECT_EQ(platform::locale_from_config("LANG=\n"), std::nullopt);
  EXPECT_EQ(platform::locale_from_config(""), std::nullopt);
}

// A pipe in the place of the first file is passed over at once, not waited on.
TEST(SystemLocale, PassesOverAPipeAndWhatIsNotThere) {
  test::ScratchDir scratch;
  const fs::path pipe = scratch.path() / "locale.conf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path fallback = scratch.path() / "locale";
  // The unnamed stream is closed at the end of this statement, so the content is on disk before it
  // is read.
  std::ofstream(fallback) << "LANG=fr_FR.UTF-8\n";
  // Neither the absent file nor the pipe may end the search; the third path still has to be
  // reached.
  EXPECT_EQ(platform::system_locale_in({scratch.path() / "absent", pipe, fallback}), "fr_FR.UTF-8");
  EXPECT_EQ(platform::system_locale_in({pipe}), std::nullopt);
}

// Standard input as a stream of generated bytes: `size` bytes of one long line, then
// whatever follows. Nothing of it is held in memory but what the reader keeps.
class LongLine final : public std::streambuf {
 public:
  LongLine(std::uint64_t size, std::string after) : left_(size), after_(std::move(after)) {
    chunk_.assign(1 << 16, 'x');
  }

 protected:
  // Called when the buffer is used up. The same 64 KiB block is offered again and again until
  // left_ reaches 0, so 200 MiB take 3200 rounds and no further memory. It returns the first
  // character without consuming it, as streambuf requires.
  int_type underflow() override {
    if (left_ > 0) {
      // The minimum is taken in 64 bits before narrowing, so a large remainder is not cut; the
      // last block may be shorter.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk_.size()));
      left_ -= n;
      setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
      return traits_type::to_int_type(chunk_[0]);
    }
    // The flag lets the tail be served once; without it the stream would repeat it and never end.
    // An empty tail goes straight to the end of input.
    if (!after_sent_ && !after_.empty()) {
      after_sent_ = true;
      setg(after_.data(), after_.data(), after_.data() + after_.size());
      return traits_type::to_int_type(after_[0]);
    }
    return traits_type::eof();
  }

 private:
  std::uint64_t left_;
  std::string chunk_;
  std::string after_;
  bool after_sent_ = false;
};

TEST(BridgeLines, ALineOverTheLimitIsDroppedAndTheNextOneRead) {
  constexpr std::size_t cap = 16;
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::pair<bridge::LineRead, std::string>> reads;  // then End
  };
  using bridge::LineRead;
  // A carriage return before the line end is not counted: 16 characters and \r still fit the limit
  // of 16, while 17 do not. A line that is too long ends at its line end or at the end of input
  // and counts once, however far over it is, such as 80 characters here.
  const Case cases[] = {
      {"line ends of both kinds, the last one missing", "a\nb\r\nc",
       {{LineRead::Line, "a"}, {LineRead::Line, "b"}, {LineRead::Line, "c"}}},
      {"exactly the limit, with a carriage return", std::string(cap, 'y') + "\r\nz\n",
       {{LineRead::Line, std::string(cap, 'y')}, {LineRead::Line, "z"}}},
      {"one byte over, then a line", std::string(cap + 1, 'y') + "\nz\n",
       {{LineRead::TooLong, ""}, {LineRead::Line, "z"}}},
      {"one byte and a carriage return over", std::string(cap + 1, 'y') + "\r\n",
       {{LineRead::TooLong, ""}}},
      {"over the limit up to the end of input", std::string(cap * 5, 'y'), {{LineRead::TooLong, ""}}},
      {"an empty line", "\n\n", {{LineRead::Line, ""}, {LineRead::Line, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.input);
    std::string line;
    for (const auto& [kind, text] : c.reads) {
      EXPECT_EQ(bridge::read_line(in, line, cap), kind);
      // The same string is reused for each read, so a line that is too long must also clear what
      // the previous read left in it.
      EXPECT_EQ(line, text);
    }
    EXPECT_EQ(bridge::read_line(in, line, cap), LineRead::End);
  }

  // 200 MB without a line end: the reader never holds more than the limit.
  LongLine source(200ull << 20, "\n{\"id\":5}\n");
  std::istream in(&source);
  std::string line;
  EXPECT_EQ(bridge::read_line(in, line, kBodyLimit), LineRead::TooLong);
  // The bound is on capacity, since the size is 0 again after a dropped line. Twice the limit
  // leaves room for a string that doubles its storage as it grows.
  EXPECT_LE(line.capacity(), 2 * kBodyLimit + 2);
  // The reader must stop right behind the dropped line's end, so that the next message arrives
  // complete.
  EXPECT_EQ(bridge::read_line(in, line, kBodyLimit), LineRead::Line);
  EXPECT_EQ(line, R"({"id":5})");
}

}  // namespace
}  // namespace velnor
