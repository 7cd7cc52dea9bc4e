/*
 * Checks the two translations at the edge of the core: `call_from_request` from a platform request
 * to a call, and `response_for` from an outcome to status, content type and body. The last field
 * of a request decides whether its body is parsed as JSON or kept as raw bytes. The bodies of
 * responses are compared as exact text.
 */
#include <gtest/gtest.h>

#include "lib/core_host.hpp"

namespace velnor {
namespace {

TEST(CallFromRequest, JsonBodyIsParsedAndEmptyBodyIsAnEmptyObject) {
  platform::Request req{"book_rename", "main", {{"book-id", "b1"}}, R"({"id":"a","title":"T"})", false};
  auto call = call_from_request(req);
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->name, "book_rename");
  EXPECT_EQ(call->window, "main");
  EXPECT_FALSE(call->raw);
  EXPECT_EQ(call->args.at("title"), "T");
  ASSERT_NE(call->header("book-id"), nullptr);

  // Empty text is not valid JSON, so this case must be accepted before any parsing error.
  auto empty = call_from_request(platform::Request{"library_list", "main", {}, "", false});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->args.is_object());
  EXPECT_TRUE(empty->args.empty());
}

TEST(CallFromRequest, RawBodyIsKeptByteForByte) {
  // The length is given because the first byte is zero and would otherwise end the string. The
  // lone brace shows that a raw body is not parsed.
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
  // Inserted as b, a but expected as a, b: plain `Json` sorts its keys, unlike the ordered kind
  // below.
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

  auto failure = response_for(Outcome::fail("no book \"x\" in the library"));
  EXPECT_GE(failure.status, 400);
  EXPECT_EQ(failure.content_type, "application/json");
  // The failure text is sent as a JSON string, with its inner quotes escaped.
  EXPECT_EQ(failure.body, R"("no book \"x\" in the library")");
}

}  // namespace
}  // namespace velnor
