/*
 * Checks the path a page's call takes into the core and back: call_from_request turns a platform
 * request into a call, response_for turns an Outcome into a status, a content type and a body, and
 * CoreHost runs commands end to end. The early tests use the two conversions on their own, without
 * a host. The last test starts a host against a loopback update server and reads each reply
 * through a future that the Answer sink fills. The updater's environment variables must be set
 * before that host is built.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "app/core_host.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"
#include "update/loopback_server.hpp"
#include "update/minisign_tool.hpp"

namespace velnor {
namespace {

using namespace std::chrono_literals;

TEST(CallFromRequest, JsonBodyIsParsedAndEmptyBodyIsAnEmptyObject) {
  platform::Request req{"book_rename", "main", {{"book-id", "b1"}}, R"({"id":"a","title":"T"})", false};
  auto call = call_from_request(req);
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->name, "book_rename");
  EXPECT_EQ(call->window, "main");
  EXPECT_FALSE(call->raw);
  EXPECT_EQ(call->args.at("title"), "T");
  ASSERT_NE(call->header("book-id"), nullptr);

  // Empty text is not valid JSON, so it needs a case of its own: the call gets an object without
  // keys and not a parse error.
  auto empty = call_from_request(platform::Request{"library_list", "main", {}, "", false});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->args.is_object());
  EXPECT_TRUE(empty->args.empty());
}

TEST(CallFromRequest, RawBodyIsKeptByteForByte) {
  // The length is given because the text starts with a NUL, where construction from a plain C
  // string would stop. The 0xff byte is not valid UTF-8, so a detour through JSON text would show
  // too.
  std::string bytes("\x00\x01\xff{", 4);
  auto call = call_from_request(platform::Request{"journal_append", "main", {}, bytes, true});
  ASSERT_TRUE(call.ok());
  EXPECT_TRUE(call->raw);
  EXPECT_EQ(call->body, bytes);
}

TEST(CallFromRequest, BodyThatIsNotJsonIsRefused) {
  auto call = call_from_request(platform::Request{"book_open", "main", {}, "{\"id\":", false});
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error().message(), "bad request: the arguments are not valid JSON");
}

TEST(ResponseFor, AnswersAndFailures) {
  // The keys go in as b, a and come out as a, b: Json sorts an object's keys, unlike the ordered
  // kind below.
  auto json = response_for(Outcome::success(Answer::json(Json{{"b", 1}, {"a", "x"}})));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(json.body, R"({"a":"x","b":1})");

  // Ordered JSON keeps its key order to the page.
  OrderedJson ordered;
  ordered["id"] = "x";
  ordered["path"] = "/p";
  ordered["manifest"] = OrderedJson::object();
  auto entry = response_for(Outcome::success(Answer::json(ordered)));
  EXPECT_EQ(entry.body, R"({"id":"x","path":"/p","manifest":{}})");

  auto none = response_for(Outcome::success(Answer::none()));
  EXPECT_EQ(none.body, "null");

  auto bytes = response_for(Outcome::success(Answer::bytes(std::string("\0\1", 2))));
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  EXPECT_EQ(bytes.body, std::string("\0\1", 2));

  // A failure's body is a JSON string, its quotes escaped, so the page can parse it the way it
  // parses an answer.
  auto failure = response_for(Outcome::fail("no book \"x\" in the library"));
  EXPECT_GE(failure.status, 400);
  EXPECT_EQ(failure.content_type, "application/json");
  EXPECT_EQ(failure.body, R"("no book \"x\" in the library")");
}

// The one answer of a page's call.
struct Answer final : platform::ReplySink {
  // A promise takes one value; a second finish would throw.
  std::promise<platform::Response> promise;
  void finish(platform::Response response) override { promise.set_value(std::move(response)); }
};

// The future is taken before the sink is handed over, since the reply may come from another thread
// at once. After the return the promise lives on only through the Reply.
std::future<platform::Response> page_call(CoreHost& host, std::string command, std::string body = "") {
  auto sink = std::make_shared<Answer>();
  auto answer = sink->promise.get_future();
  host.command(platform::Request{std::move(command), "main", {}, std::move(body), false}, platform::Reply(sink));
  return answer;
}

// A package that never finishes arriving, and checks asked again and again meanwhile:
// the manuscript the writer imports is still read at once.
TEST(CoreHostUpdater, ChecksAndDownloadsLeaveTheBlockingPoolToReadingAndExport) {
  test::ScratchDir dir;
  test::MinisignKey key(dir.path(), "key");
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
  // would be read as part of the number.
  test::write_bytes(dir.path() / "package", "\x7f" "ELF");
  const std::string signature = test::base64(key.sign(dir.path() / "package", false, "version:0.3.4"));
  test::LoopbackServer server;
  // 40 KiB a second, above the floor on speed: the transfer goes on for as long as the test.
  server.route("/p", test::Route{test::Route::Kind::Trickle, 200, "", 500ull << 20, 4096, 100ms});
  server.route("/alpha/latest.json",
               test::Route{test::Route::Kind::Answer, 200,
                           nlohmann::json{{"version", "0.3.4"}, {"linux", {{"url", server.url("/p")}, {"signature", signature}}}}
                               .dump()});
  ::setenv("VELNOR_UPDATE_ENDPOINT", server.url("/alpha/latest.json").c_str(), 1);
  ::setenv("VELNOR_UPDATE_PUBKEY", key.setting().c_str(), 1);
  const std::filesystem::path manuscript = dir.path() / "Nuit.txt";
  test::write_bytes(manuscript, "Il pleuvait.");
  {
    // The inner scope ends the host, its download still running, before the variables are unset
    // and before the server and the folder go.
    CoreHost host({});
    auto found = page_call(host, "plugin:updater|check");
    ASSERT_EQ(found.wait_for(20s), std::future_status::ready);
    EXPECT_NE(found.get().body.find("0.3.4"), std::string::npos);
    auto download = page_call(host, "plugin:updater|download");
    // Waits up to 2000 times 10 ms, 20 seconds, for the request to reach the server, so the import
    // below really competes with a running transfer.
    for (int i = 0; i < 2000 && server.hits("/p") == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.hits("/p"), 1);
    std::vector<std::future<platform::Response>> checks;
    // These replies are not awaited: the checks have to be in flight together with the download
    // when the import is asked for.
    for (int i = 0; i < 6; ++i) checks.push_back(page_call(host, "plugin:updater|check"));

    auto read = page_call(host, "import_read", nlohmann::json{{"path", manuscript.string()}}.dump());
    // The bounded wait comes before get(), which would hang the test if no reply came.
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready) << "the import waited on the updater";
    platform::Response answer = read.get();
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find("Il pleuvait."), std::string::npos);
    // 500 MiB at 40 KiB a second takes 12,800 seconds, over three hours, so a finished future here
    // means the download failed or was cut short.
    EXPECT_EQ(download.wait_for(0s), std::future_status::timeout) << "the package was still arriving";
  }
  ::unsetenv("VELNOR_UPDATE_ENDPOINT");
  ::unsetenv("VELNOR_UPDATE_PUBKEY");
}

}  // namespace
}  // namespace velnor
