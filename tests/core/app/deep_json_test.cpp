// Every reader of JSON from outside the core (the page's calls, every file read) with
// input nested far deeper than the one limit: each refuses it with its clear sentence,
// and none of them walks it (a walk 200,000 levels deep would end the process).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "error/json_depth.hpp"
#include "identity/identity_format.hpp"
#include "ipc/framings.hpp"
#include "app/core_host.hpp"
#include "library/index_file.hpp"
#include "mcp/auth.hpp"
#include "platform/framework_calls.hpp"
#include "trash/record.hpp"
#include "velnor/manifest.hpp"

namespace velnor {
namespace {

// `levels` nested arrays, closed again.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The text is valid JSON of 400,000 characters, so a refusal comes from its depth and not from its
// syntax.
const std::string kDeep = nested(200000);

// The object around the value adds one level: 127 nested arrays inside make a manifest of 128
// levels.
std::string manifest_with(const std::string& value) {
  return R"({"format":1,"id":"b1","title":"T","x":)" + value + "}";
}

// The manifest sits below the root object, the books array and the book's object. A manifest of
// 128 levels therefore makes an index of 131, which the reader must still accept.
std::string index_with(const std::string& manifest) {
  return R"({"version":1,"books":[{"id":"b1","path":"/b.velnor","manifest":)" + manifest + "}]}";
}

// One object surrounds the manifest here, so a manifest of 128 levels makes a record of 129,
// accepted as well.
std::string record_with(const std::string& manifest) {
  return R"({"id":"b1","title":"T","originalPath":"/b.velnor","trashedAt":"2026-01-01T00:00:00Z","manifest":)" +
         manifest + "}";
}

// The least an App can be: it has no windows, and its emit only notes the event's name and reports
// no failure, so a test can tell which events got past the depth check.
struct NoWindowApp : platform::App {
  std::vector<std::string> emitted;
  int run(const std::vector<std::string>&) override { return 0; }
  void quit() override {}
  std::optional<std::string> emit(std::string event, std::string, std::string) override {
    emitted.push_back(event);
    return std::nullopt;
  }
  // Runs the function at once on the caller's thread, since no event loop runs here to take it
  // later.
  void post(std::function<void()> fn) override { fn(); }
  void request_restart() override {}
  bool restart_requested() const override { return false; }
  bool primary() const override { return true; }
  platform::Window* window(std::string_view) override { return nullptr; }
  std::vector<platform::Window*> windows() override { return {}; }
};

// The failure a reader gives for a text; empty when it accepts it.
using Reader = std::function<std::string(const std::string& text)>;


// An empty string stands for acceptance, which works as long as no reader fails with an empty
// message.
template <class T>
std::string failure_of(const Result<T>& result) {
  return result ? std::string() : result.error().message();
}

// Each case turns one reader into a function from text to failure message, then feeds it a text
// that must be refused and one that must pass. Readers that give no message of their own, such as
// parse_identity and auth::parse_file, answer with a word chosen here. The identity case has no
// deep text in at_limit, just an ordinary list of ids.
TEST(DeepJson, EveryReaderRefusesWhatNestsTooDeeply) {
  NoWindowApp app;
  const platform::FrameworkInfo info{"Velnor", "app.velnor.Velnor", "0", "0"};
  struct Case {
    const char* reader;
    Reader read;
    std::string deep;      // refused
    std::string refusal;   // the failure it gives
    std::string at_limit;  // as deep as the limit allows: accepted
  } cases[] = {
      {"a book's manifest.json", [](const std::string& t) { return failure_of(parse_manifest(t)); },
       manifest_with(kDeep), "manifest: the manifest is nested too deeply", manifest_with(nested(127))},
      {"the manifest of a save from the page",
       [](const std::string& t) {
         // The frame opens with the manifest's length in four bytes, lowest first, then the
         // manifest, then the snapshot. A length of 300, which is 0x012C, is written as 2C 01 00
         // 00.
         std::string body(4, '\0');
         const auto n = static_cast<std::uint32_t>(t.size());
         for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
         return failure_of(ipc::unframe_book(body + t + "snapshot"));
       },
       manifest_with(kDeep), "manifest: the manifest is nested too deeply", manifest_with(nested(127))},
      {"library.json", [](const std::string& t) { return failure_of(index_file::parse(t)); },
       index_with(manifest_with(kDeep)), "manifest: the library index is nested too deeply",
       index_with(manifest_with(nested(127)))},
      {"a trash record", [](const std::string& t) { return failure_of(trash::parse_record(t)); },
       record_with(manifest_with(kDeep)), "manifest: the trash record is nested too deeply",
       record_with(manifest_with(nested(127)))},
      {"identity.json, in a key of its own",
       [](const std::string& t) { return parse_identity(t) ? std::string() : std::string("damaged"); },
       R"({"id":"a1","mine":)" + kDeep + "}", "damaged", R"({"id":"a1","mine":["a1"]})"},
      {"the arguments of a command",
       [](const std::string& t) {
         platform::Request request;
         request.command = "book_rename";
         request.body = t;
         return failure_of(call_from_request(std::move(request)));
       },
       R"({"id":"b1","title":)" + kDeep + "}", "bad request: the request is nested too deeply",
       R"({"id":"b1","title":)" + nested(127) + "}"},
      {"the payload of an event the page emits",
       [&](const std::string& t) {
         // A refusal arrives as a JSON string, so the expected text includes the surrounding
         // quotes. The app is captured by reference, because its emitted list is checked after the
         // loop.
         auto response = platform::framework_call("plugin:event|emit", t, nullptr, app, info);
         return response.status == 200 ? std::string() : response.body;
       },
       R"({"event":"x","payload":)" + kDeep + "}", "\"the payload of plugin:event|emit is nested too deeply\"",
       R"({"event":"x","payload":)" + nested(127) + "}"},
      {"mcp.json", [](const std::string& t) { return auth::parse_file(t) ? std::string() : std::string("refused"); },
       R"({"port":4000,"token":"t","x":)" + kDeep + "}", "refused", R"({"port":4000,"token":"t","x":)" + nested(127) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    EXPECT_EQ(c.read(c.deep), c.refusal);
    EXPECT_EQ(c.read(c.at_limit), "");
  }
  // The emit case runs twice against this one app, first too deep and then at the limit. A single
  // x therefore shows that the refusal came before the app was reached.
  EXPECT_EQ(app.emitted, std::vector<std::string>{"x"}) << "only the payload within the limit went out";
}

// Extra keys of identity.json belong to whoever added them: they are skipped unread,
// however deep, and the writer's own keys are kept.
TEST(DeepJson, IdentityReadsPastExtraKeysOfAnyDepth) {
  // The deep value stands under a key the reader does not use, so it has to get past all 200,000
  // levels to the closing brace without recursion. The same depth under the key mine is refused in
  // the table above.
  auto identity = parse_identity(R"({"id":"a1","mine":["a1","b2"],"other":)" + kDeep + "}");
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->mine, (std::vector<std::string>{"a1", "b2"}));
}

TEST(DeepJson, TheLimitCountsLevelsFromTheOutermostValue) {
  // The limit is inclusive: exactly kMaxJsonDepth levels pass, and one more is too deep.
  EXPECT_FALSE(nests_deeper_than(nested(kMaxJsonDepth)));
  EXPECT_TRUE(nests_deeper_than(nested(kMaxJsonDepth + 1)));
  // The array and the object in it make two levels. Counting the ten brackets inside the strings
  // as well would give 12.
  EXPECT_FALSE(nests_deeper_than(R"(["[[[[[[", {"a":"{{{{"}])", 2)) << "brackets inside strings do not count";
  // A scanner that took the escaped quote for the end of the string would count the four brackets
  // after it and reach 5 levels instead of 1.
  EXPECT_FALSE(nests_deeper_than(R"(["\"[[[["])", 1)) << "nor after an escaped quote";
  EXPECT_EQ(nested_too_deeply("the request"), "the request is nested too deeply");
}

}  // namespace
}  // namespace velnor
