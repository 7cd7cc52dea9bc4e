/*
 * Exercises the manifest's path from JSON text through parse_manifest to a Manifest, and back to
 * text through manifest_compact or manifest_pretty. The format, id and title keys become fields of
 * their own, while other keys are held in rest and must come out again when the manifest is
 * written. Failures on either side are results carrying an Error of kind Json, so the tests check
 * ok() before they look at a value or a message.
 */
#include <gtest/gtest.h>

#include <string>

#include "velnor/manifest.hpp"

namespace velnor {
namespace {

TEST(Manifest, WritesTheThreeKeysFirstThenEveryOtherKeyInByteOrder) {
  auto m = parse_manifest(
      R"({"zeta":1,"title":"T","alpha":{"y":2,"x":[{"b":1,"a":null}]},"format":1,"Title":"other","id":"b","\u00e9":"\u00e9","_":1.5})");
  ASSERT_TRUE(m.ok()) << m.error().message();
  // Byte order puts T (0x54) before _ (0x5F), then the lowercase letters, then the UTF-8 bytes C3
  // A9. The nested objects are sorted too: a comes before b and x before y, though the input has
  // them reversed.
  EXPECT_EQ(*manifest_compact(*m),
            "{\"format\":1,\"id\":\"b\",\"title\":\"T\",\"Title\":\"other\",\"_\":1.5,"
            "\"alpha\":{\"x\":[{\"a\":null,\"b\":1}],\"y\":2},\"zeta\":1,\"\xC3\xA9\":\"\xC3\xA9\"}");
}

TEST(Manifest, EveryKeySurvivesParseAndRewrite) {
  const std::string page =
      R"({"format":1,"id":"b","title":"Night","caret":{"block":"x7","offset":12},"createdAt":"2026-01-02T03:04:05.678Z","lastSentence":"She left.\n\"Why?\"","sessions":[{"at":1,"words":-3}],"unknownFutureKey":{"deep":[1,2.25,true,null,"\u0001"]},"words":51234})";
  auto first = parse_manifest(page);
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto pretty = manifest_pretty(*first);
  ASSERT_TRUE(pretty.ok());
  auto second = parse_manifest(*pretty);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  // Nine keys go in, and format, id and title are not counted in rest, which leaves six.
  EXPECT_EQ(second->rest.size(), 6u);
  EXPECT_EQ(second->rest["unknownFutureKey"]["deep"][4], "\x01");
  EXPECT_NE(pretty->find("\"\\u0001\""), std::string::npos) << "control characters as \\u00xx";
  EXPECT_NE(pretty->find("\"She left.\\n\\\"Why?\\\"\""), std::string::npos);
}

TEST(Manifest, PrettyFormIsTwoSpacesPerLevelWithoutATrailingNewline) {
  auto m = parse_manifest(R"({"format":1,"id":"b","title":"T"})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*manifest_pretty(*m), "{\n  \"format\": 1,\n  \"id\": \"b\",\n  \"title\": \"T\"\n}");
  // Empty containers stay on one line as {} and [], with no line break between the brackets.
  m->rest["empty"] = nlohmann::json::object();
  m->rest["list"] = nlohmann::json::array();
  EXPECT_EQ(*manifest_pretty(*m),
            "{\n  \"format\": 1,\n  \"id\": \"b\",\n  \"title\": \"T\",\n  \"empty\": {},\n  \"list\": []\n}");
}

TEST(Manifest, AcceptsFormatZeroAndSurroundingWhitespace) {
  auto m = parse_manifest(" \t{\"format\":0,\"id\":\"b\",\"title\":\"T\",\"other\":null}\r\n");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->format, 0u);
  EXPECT_TRUE(m->rest["other"].is_null());
  EXPECT_NE(manifest_compact(*m)->find("\"other\":null"), std::string::npos);
  // 4294967295 is the largest value 32 unsigned bits can hold; one more is among the refusals
  // below.
  EXPECT_EQ(parse_manifest(R"({"format":4294967295,"id":"b","title":"T"})")->format, 4294967295u);
}

TEST(Manifest, Refusals) {
  // The manifest object adds one level around these arrays, so 127 of them make 128 levels and 128
  // make 129, one too many.
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string deep_bad = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string json;
    std::string message;  // empty: refused, wording left to the reader
  };
  // When several fields are missing, the message names one: {"id":"b"} lacks both format and
  // title, and format is reported. A format written as 1.0 is refused although its value is whole.
  const Case cases[] = {
      {R"({"format":1.0,"id":"b","title":"T"})", ""},
      {R"({"format":-1,"id":"b","title":"T"})", ""},
      {R"({"format":"1","id":"b","title":"T"})", ""},
      {R"({"format":4294967296,"id":"b","title":"T"})", ""},
      {R"({"format":1,"id":"b"})", "manifest: missing field \"title\""},
      {R"({"id":"b"})", "manifest: missing field \"format\""},
      {R"({"format":1,"title":"T"})", "manifest: missing field \"id\""},
      {R"({"format":1,"id":"b","title":"T","title":"U"})", "manifest: duplicate field \"title\""},
      {R"({"format":1,"format":1,"id":"b","title":"T"})", "manifest: duplicate field \"format\""},
      {R"({"format":1,"id":null,"title":"T"})", "manifest: invalid type for field \"id\": expected a string"},
      {R"({"format":1,"id":"b","title":"T"}{"format":1})", ""},
      {R"([1,2])", "manifest: invalid type: expected struct Manifest"},
      {"", ""},
      {"{\"format\":1,\"id\":\"b\",\"title\":\"\xFF\"}", ""},
      {R"({"format":1,"id":"b","title":"T","x":)" + deep_bad + "}",
       "manifest: the manifest is nested too deeply"},
  };
  for (const Case& c : cases) {
    auto m = parse_manifest(c.json);
    ASSERT_FALSE(m.ok()) << c.json.substr(0, 80);
    EXPECT_EQ(m.error().kind(), Error::Kind::Json);
    if (!c.message.empty()) {
      EXPECT_EQ(m.error().message(), c.message);
    }
  }
  // 128 levels in all (the manifest object itself is the first) still parse.
  EXPECT_TRUE(parse_manifest(R"({"format":1,"id":"b","title":"T","x":)" + deep_ok + "}").ok());
  EXPECT_TRUE(parse_manifest(R"({"format":1,"id":"b","title":"T","x":{"title":"inner","title":"twice"}})").ok())
      << "only the manifest's own fields must be single";
}

TEST(Manifest, DescribesWhereTheJsonBreaks) {
  auto m = parse_manifest("{\n\"format\": 1,\n\"id\": }");
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().message().find("line 3"), std::string::npos) << m.error().message();
  EXPECT_EQ(m.error().message().find("[json.exception"), std::string::npos);
}

TEST(Manifest, InvalidTextInAValueSetByTheCoreFailsToSerialiseAsJson) {
  // The byte FF never occurs in UTF-8 and parse_manifest refuses it, so the Manifest is filled in
  // directly to bring the bad text as far as the writer.
  Manifest m;
  m.id = "b";
  m.title = "bad \xFF text";
  auto out = manifest_pretty(m);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), Error::Kind::Json);
}

}  // namespace
}  // namespace velnor
