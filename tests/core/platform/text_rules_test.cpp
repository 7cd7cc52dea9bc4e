/*
 * Checks the text handling between the page and the core: decoding command names, turning locale
 * names into language tags, building the scripts sent to the page, and deciding whether a call's
 * headers show it came from the application's own page. Most cases are plain input and output
 * pairs; the event scripts come from a JSON fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/bridge_script.hpp"
#include "platform/text_rules.hpp"

namespace velnor::platform {
namespace {

TEST(PercentDecode, DecodesAndRefusesBrokenEscapes) {
  EXPECT_EQ(percent_decode("plugin%3Awindow%7Cminimize"), "plugin:window|minimize");
  EXPECT_EQ(percent_decode("library_list"), "library_list");
  EXPECT_EQ(percent_decode("a%2fb"), "a/b");
  // An escape needs two hex digits after the percent sign; a cut-off or non-hex one refuses the
  // whole text instead of passing through unchanged.
  EXPECT_EQ(percent_decode("%"), std::nullopt);
  EXPECT_EQ(percent_decode("x%4"), std::nullopt);
  EXPECT_EQ(percent_decode("%zz"), std::nullopt);
}

TEST(LanguageTag, FromLocaleNames) {
  EXPECT_EQ(language_tag("fr_FR.UTF-8"), "fr-FR");
  // The codeset after "." and the modifier after "@" are dropped, and the underscore becomes a
  // hyphen. C and POSIX name no language, so they give nullopt.
  EXPECT_EQ(language_tag("de_DE@euro"), "de-DE");
  EXPECT_EQ(language_tag("en"), "en");
  EXPECT_EQ(language_tag("C"), std::nullopt);
  EXPECT_EQ(language_tag("C.UTF-8"), std::nullopt);
  EXPECT_EQ(language_tag("POSIX"), std::nullopt);
  EXPECT_EQ(language_tag(""), std::nullopt);
}

// The cases the page's side also evaluates in a real engine (tests/engine/bridge.test.ts).
TEST(EventScript, SendsThePayloadAsJsonTextForThePageToParse) {
  std::ifstream in(std::string(VELNOR_FIXTURES) + "/events/scripts.json");
  const auto cases = nlohmann::json::parse(in);
  // An emptied fixture would otherwise pass without checking anything.
  ASSERT_GE(cases.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("what").get<std::string>());
    EXPECT_EQ(event_script(c.at("event").get<std::string>(), c.at("payload").get<std::string>()),
              c.at("script").get<std::string>());
  }
  // The payload 1 arrives as the string "1", and the quote in the event name is escaped so it
  // cannot end the script's string literal.
  EXPECT_EQ(event_script("a\"b", "1"), "window.__VELNOR_EMIT__&&window.__VELNOR_EMIT__(\"a\\\"b\",\"1\")");
}

TEST(BridgeScript, NamesTheSystem) {
  std::string script = bridge_script("linux");
  EXPECT_NE(script.find("os: 'linux'"), std::string::npos);
  EXPECT_EQ(script.find("@OS@"), std::string::npos);
}

}  // namespace
}  // namespace velnor::platform

namespace velnor::platform {
namespace {

TEST(CallOrigin, OnlyTheAppsOwnPage) {
  using H = std::map<std::string, std::string>;
  constexpr std::string_view own = "velnor://localhost";
  EXPECT_TRUE(call_from_origin(H{{"origin", "velnor://localhost"}}, own));
  EXPECT_TRUE(call_from_origin(H{{"referer", "velnor://localhost/index.html"}}, own));
  // An Origin decides even when the Referer looks right.
  EXPECT_FALSE(call_from_origin(
      H{{"origin", "https://evil.example"}, {"referer", "velnor://localhost/index.html"}}, own));
  // Browsers send the literal text "null" for an opaque origin; it counts as a present Origin that
  // does not match.
  EXPECT_FALSE(call_from_origin(H{{"origin", "null"}}, own));
  EXPECT_FALSE(call_from_origin(H{{"origin", "velnor://localhost.evil"}}, own));
  // Beginning with the own origin is not enough: here the host goes on with ".evil" where the
  // accepted Referer has a slash.
  EXPECT_FALSE(call_from_origin(H{{"referer", "velnor://localhost.evil/index.html"}}, own));
  EXPECT_FALSE(call_from_origin(H{{"referer", "https://localhost/index.html"}}, own));
  EXPECT_FALSE(call_from_origin(H{}, own));
}

}  // namespace
}  // namespace velnor::platform
