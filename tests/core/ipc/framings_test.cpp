/*
 * Checks the readers that split a raw body into its parts, and the framing of records, against
 * bodies stored as fixture files. cases.json gives each case its framing, its file and what to
 * expect; cases_of picks those of one framing, and run_cases sends each file through a reader and
 * on to the test's own check or to expect_refusal. Record cases run the other way: the records are
 * framed and the bytes compared with the file. The readers return slices of the body, so each test
 * keeps the body alive while it looks at them.
 */
#include "ipc/framings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "lib/command.hpp"

namespace velnor::ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kDir = fs::path(VELNOR_FIXTURES) / "framings";

// Opened as binary so that no byte is translated. A file that can't be opened fails the test but
// still returns an empty string, since a fatal assertion can't be used in a function that returns
// a value.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in.good()) << p;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes two digits for each byte, so "00ff" becomes the bytes 0 and 255; an unpaired last digit is
// ignored.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

json cases_of(const char* framing) {
  json all = json::parse(slurp(kDir / "cases.json"));
  json out = json::array();
  for (const auto& c : all.at("cases")) {
    if (c.at("framing") == framing) out.push_back(c);
  }
  // Without this, a framing name that matches no case would let its test pass having checked
  // nothing.
  EXPECT_FALSE(out.empty()) << framing;
  return out;
}

Manifest manifest_of(const json& j) {
  auto m = manifest_from_json(j);
  EXPECT_TRUE(m.ok());
  return m.ok() ? *m : Manifest{};
}

// A refused body answers exactly the fixture's text, or for a manifest that does
// not parse the parser's own text after the "manifest: " prefix.
void expect_refusal(const json& c, const Error& error) {
  if (c.contains("error")) {
    EXPECT_EQ(error.message(), c.at("error").get<std::string>());
  } else {
    EXPECT_EQ(error.kind(), Error::Kind::Json);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(error.message().rfind(c.at("errorPrefix").get<std::string>(), 0), 0u) << error.message();
  }
}

// Every fixture case of one framing through its reader: an accepted body goes to
// `check`, a refused one must answer as the fixture says.
template <typename Unframe, typename Check>
void run_cases(const char* framing, Unframe unframe, Check check) {
  for (const auto& c : cases_of(framing)) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    std::string body = slurp(kDir / c.at("file").get<std::string>());
    // The body has to be a named variable: what the reader returns points into it and is used by
    // the check below.
    auto got = unframe(std::string_view(body));
    if (c.at("ok")) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      check(c, *got);
    } else {
      ASSERT_FALSE(got.ok());
      expect_refusal(c, got.error());
    }
  }
}

TEST(Framings, BookCases) {
  // The lambda fixes the argument as a string_view; the readers also accept a Call, as a later
  // test shows.
  run_cases("book", [](std::string_view body) { return unframe_book(body); }, [](const json& c, const auto& got) {
    EXPECT_EQ(got.manifest, manifest_of(c.at("manifest")));
    EXPECT_EQ(std::string(got.snapshot), unhex(c.at("snapshot")));
  });
}

TEST(Framings, SaveCases) {
  run_cases("save", [](std::string_view body) { return unframe_save(body); }, [](const json& c, const auto& got) {
    EXPECT_EQ(got.manifest, manifest_of(c.at("manifest")));
    EXPECT_EQ(std::string(got.snapshot), unhex(c.at("snapshot")));
    // Fatal, because the loop below uses the same index on both lists.
    ASSERT_EQ(got.entries.size(), c.at("entries").size());
    for (std::size_t i = 0; i < got.entries.size(); ++i) {
      EXPECT_EQ(std::string(got.entries[i].first), c.at("entries")[i].at("name").get<std::string>());
      EXPECT_EQ(std::string(got.entries[i].second), unhex(c.at("entries")[i].at("bytes")));
    }
  });
}

TEST(Framings, FileCases) {
  run_cases("file", [](std::string_view body) { return unframe_file(body); }, [](const json& c, const auto& got) {
    EXPECT_EQ(std::string(got.name), c.at("fileName").get<std::string>());
    EXPECT_EQ(std::string(got.bytes), unhex(c.at("bytes")));
  });
}

TEST(Framings, RecordCasesAreWhatTheCoreFrames) {
  for (const auto& c : cases_of("records")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    std::vector<std::string> records;
    for (const auto& r : c.at("records")) records.push_back(unhex(r));
    // A case without a kept name frames its records with an empty one.
    const std::string kept = c.value("kept", std::string());
    EXPECT_EQ(frame_records(records, kept), slurp(kDir / c.at("file").get<std::string>()));
  }
}

TEST(Framings, AJsonCallIsRefusedBeforeAnyPart) {
  Call call;
  call.raw = false;
  call.body = slurp(kDir / "book-full.bin");
  EXPECT_EQ(unframe_book(call).error().message(), "bad request: expected raw bytes");
  EXPECT_EQ(unframe_save(call).error().message(), "bad request: expected raw bytes");
  EXPECT_EQ(unframe_file(call).error().message(), "bad request: expected raw bytes");
  // Nothing but the flag changes, so the refusals above came from it and not from the bytes.
  call.raw = true;
  EXPECT_TRUE(unframe_book(call).ok());
}

TEST(Framings, PartsAreSlicesOfTheBody) {
  std::string body = slurp(kDir / "save-two-entries.bin");
  auto got = unframe_save(body);
  ASSERT_TRUE(got.ok());
  const char* begin = body.data();
  const char* end = body.data() + body.size();
  // Compares addresses, not contents: the snapshot must not begin before the body, nor the last
  // entry end after it.
  EXPECT_GE(got->snapshot.data(), begin);
  EXPECT_LE(got->entries.back().second.data() + got->entries.back().second.size(), end);
}

}  // namespace
}  // namespace velnor::ipc
