/*
 * Checks how the assistant token and the mcp.json connection file are stored and read back, and
 * how a request's bearer token and origin are judged. The file tests put a scratch folder into a
 * known state, call one function, then compare the returned value with the bytes, mode and type
 * left on disk, so a wrong side effect fails as surely as a wrong result. Header, origin, token
 * and JSON text checks touch no disk and mostly run as tables of input and expected result.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>

#include "mcp/auth.hpp"
#include "mcp/mcp_fixtures.hpp"
#include "mcp/mcp_info.hpp"
#include "support/file_bytes.hpp"
#include "support/pipe_wait.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::auth {
namespace {

namespace fs = std::filesystem;

const std::string kLower(64, 'a');
// 32 times A and 32 times F make 64 valid digits, none in lower case, so a loader that changed
// case would return something else.
const std::string kUpper = std::string(32, 'A') + std::string(32, 'F');

// Only the nine permission bits are kept, so results compare directly with values such as 0600.
// The struct starts zeroed: a path that cannot be read gives 0, which fails each comparison made
// here.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// regex_match must cover the whole string, so 63 digits, an upper-case digit or a trailing line
// break all fail.
bool is_fresh_token(const std::string& token) {
  return std::regex_match(token, std::regex("[0-9a-f]{64}"));
}

struct TokenFileCase {
  const char* what;
  std::string content;
  unsigned mode;
  bool kept;  // the token is the file's (trimmed) content and the file is untouched
};

class TokenFile : public ::testing::TestWithParam<TokenFileCase> {};

TEST_P(TokenFile, IsKeptOnlyWhenItHoldsAPrivateHexToken) {
  const auto& c = GetParam();
  test::ScratchDir dir;
  fs::path path = dir.path() / "mcp-token";
  // The mode is set by chmod after the write, because the umask does not alter chmod; the case's
  // exact bits are then on the file when it is loaded.
  test::write_bytes(path, c.content);
  ::chmod(path.c_str(), c.mode);

  auto token = load_or_create_token(path);
  ASSERT_TRUE(token.ok()) << token.error().message();
  if (c.kept) {
    // For two spaces, 64 digits, a space and a line break, the first other character is at index
    // 2, and 64 characters from there leave out the white space behind.
    EXPECT_EQ(*token, std::string(c.content).substr(c.content.find_first_not_of(" \n"), 64));
    // Trimming applies to the returned token only: the file keeps its white space.
    EXPECT_EQ(test::read_bytes(path), c.content);
  } else {
    EXPECT_TRUE(is_fresh_token(*token)) << *token;
    EXPECT_EQ(test::read_bytes(path), *token);  // no line break
    // A replaced file ends up private whatever its mode was before, for example 0644.
    EXPECT_EQ(mode_of(path), 0600u);
  }
}

// Lengths 63 and 65 stand on both sides of the one accepted length, 64. The last two cases hold a
// valid token, so the group or other read bit alone is what makes the loader replace it.
INSTANTIATE_TEST_SUITE_P(
    Contents, TokenFile,
    ::testing::Values(TokenFileCase{"lowercase", kLower, 0600, true},
                      TokenFileCase{"with a line break", kLower + "\n", 0600, true},
                      TokenFileCase{"white space around", "  " + kLower + " \n", 0600, true},
                      TokenFileCase{"uppercase, used as written", kUpper, 0600, true},
                      TokenFileCase{"63 digits", kLower.substr(1), 0600, false},
                      TokenFileCase{"65 digits", kLower + "a", 0600, false},
                      TokenFileCase{"a g among them", kLower.substr(1) + "g", 0600, false},
                      TokenFileCase{"not UTF-8", std::string(63, 'a') + "\xff", 0600, false},
                      TokenFileCase{"empty", "", 0600, false},
                      TokenFileCase{"readable by others", kLower, 0644, false},
                      TokenFileCase{"readable by the group", kLower, 0640, false}),
    [](const auto& c) { return test::case_name(c.param.what); });

// Both levels, data and the folder in it, are missing at first, and each must come out as 0700,
// not just the innermost one. The second load shows that the new token was stored and not only
// returned.
TEST(TokenFile, AMissingFileAndFolderAreMadePrivate) {
  test::ScratchDir dir;
  fs::path folder = dir.path() / "data" / "app.velnor.Velnor";
  auto token = load_or_create_token(folder / "mcp-token");
  ASSERT_TRUE(token.ok()) << token.error().message();
  EXPECT_TRUE(is_fresh_token(*token));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(folder / "mcp-token"), 0600u);
  // A second load reads the same token back.
  EXPECT_EQ(*load_or_create_token(folder / "mcp-token"), *token);
}

// A pipe in the place of either file is never waited on: the token's is replaced by a
// new token (said on standard error), the connection file's reads as absent.
TEST(TokenFile, APipeInThePlaceOfAFileIsNeverWaitedOn) {
  test::ScratchDir dir;
  const fs::path token_path = dir.path() / "mcp-token";
  const fs::path info_path = dir.path() / "mcp.json";
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  for (const fs::path& pipe : {token_path, info_path}) ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  ::testing::internal::CaptureStderr();
  // The load runs on its own thread, so that the test thread can notice when it hangs.
  auto loading = std::async(std::launch::async, [&] { return load_or_create_token(token_path); });
  const bool loaded = test::answers_without_waiting_on(loading, token_path);
  // The capture is ended before the assertion below, which leaves the test on failure and would
  // otherwise leave standard error redirected for later tests.
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  // get() blocks until the load has finished, so it comes only after the check that it did.
  const auto token = loading.get();
  ASSERT_TRUE(token.ok()) << token.error().message();
  EXPECT_TRUE(is_fresh_token(*token));
  EXPECT_EQ(test::read_bytes(token_path), *token);
  EXPECT_EQ(mode_of(token_path), 0600u);
  EXPECT_EQ(said, "the assistant token cannot be read (disk: \"" + token_path.string() +
                      "\" is not a regular file); a new one replaces it\n");

  auto reading = std::async(std::launch::async, [&] { return read_file(info_path); });
  ASSERT_TRUE(test::answers_without_waiting_on(reading, info_path));
  EXPECT_EQ(reading.get(), std::nullopt);
  // The type is read without opening the pipe. Unlike the token's path, this one is only read, so
  // the pipe must still be there.
  EXPECT_EQ(fs::symlink_status(info_path).type(), fs::file_type::fifo);
}

// The random source is passed in as a function that fills a span of bytes. One that fails must
// stop the replacement before the file is touched, so even an invalid old content stays. Its
// message comes last, after the text naming the step.
TEST(TokenFile, NoRandomSourceIsAnIoErrorAndChangesNothing) {
  test::ScratchDir dir;
  fs::path path = dir.path() / "mcp-token";
  test::write_bytes(path, "short");
  auto token = replace_token(path, [](std::span<unsigned char>) -> Status { return Error::io("no entropy"); });
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message(), "disk: no secure random source: no entropy");
  EXPECT_EQ(test::read_bytes(path), "short");
}

// The temporary name is the target's with .writing added. Writing into the file already there
// would keep its 0666 mode and show the secret through the hard link, as both names share one
// file. The link must therefore still hold the old bytes, which proves that a new file was made.
TEST(WritePrivate, APlantedReadableTemporaryFileIsNeverReused) {
  test::ScratchDir dir;
  fs::path target = dir.path() / "mcp.json";
  fs::path planted = dir.path() / "mcp.json.writing";
  test::write_bytes(planted, "someone else's");
  ::chmod(planted.c_str(), 0666);
  // A second name for the planted file: whoever planted it could read through it.
  fs::create_hard_link(planted, dir.path() / "watcher");

  ASSERT_TRUE(write_private(target, "secret").ok());
  EXPECT_EQ(test::read_bytes(target), "secret");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_EQ(test::read_bytes(dir.path() / "watcher"), "someone else's");
}

// The write to the temporary file can succeed and the last step still fail. The error is then of
// kind Io, the folder keeps its content and the temporary file is removed.
TEST(WritePrivate, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  test::ScratchDir dir;
  fs::path target = dir.path() / "mcp.json";
  fs::create_directories(target / "inside");  // a folder that is not empty cannot be replaced
  auto written = write_private(target, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), Error::Kind::Io);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_FALSE(fs::exists(dir.path() / "mcp.json.writing"));
}

TEST(ConnectionFile, IsWrittenCompactPortFirst) {
  test::ScratchDir dir;
  fs::path path = dir.path() / "mcp.json";
  ASSERT_TRUE(write_file(path, {47210, "ab\"c"}).ok());
  // The comparison is byte for byte: no spaces, port before token, and the quote in the token
  // escaped. Reading the file back below must undo the escape.
  EXPECT_EQ(test::read_bytes(path), R"({"port":47210,"token":"ab\"c"})");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(read_file(path), (McpFile{47210, "ab\"c"}));
  EXPECT_EQ(read_file(dir.path() / "absent.json"), std::nullopt);
}

struct ReadCase {
  const char* text;
  // nullopt means that the text is refused as a whole; no partly filled result is expected.
  std::optional<McpFile> read;
};

class ConnectionFileText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConnectionFileText, ReadsOnlyOneValidObject) {
  EXPECT_EQ(parse_file(GetParam().text), GetParam().read) << GetParam().text;
}

// Key order, further keys and outer white space do not matter. The port must be a whole number
// from 0 to 65535: 70000 cut to 16 bits would be 4464, a different port, so it is refused. An
// empty token still counts as read.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectionFileText,
    ::testing::Values(ReadCase{R"({"token":"t","port":47210,"more":[1]})", McpFile{47210, "t"}},
                      ReadCase{" {\"port\":0,\"token\":\"\"} \n", McpFile{0, ""}},
                      ReadCase{R"({"port":65535,"token":"t"})", McpFile{65535, "t"}},
                      ReadCase{R"({"port":70000,"token":"t"})", std::nullopt},
                      ReadCase{R"({"port":"47210","token":"t"})", std::nullopt},
                      ReadCase{R"({"port":-1,"token":"t"})", std::nullopt},
                      ReadCase{R"({"port":47210.5,"token":"t"})", std::nullopt},
                      ReadCase{R"({"port":47210,"token":7})", std::nullopt},
                      ReadCase{R"({"port":47210})", std::nullopt},
                      // The reader keeps the last of a repeated key: a file must not say two things.
                      ReadCase{R"({"port":1,"token":"t","port":47210})", std::nullopt},
                      ReadCase{R"({"port":47210,"token":"a","token":"b"})", std::nullopt},
                      ReadCase{R"({"port":47210,"token":"t"} x)", std::nullopt},
                      ReadCase{R"([{"port":47210,"token":"t"}])", std::nullopt},
                      ReadCase{"", std::nullopt}));

struct BearerCase {
  std::string header;
  // An empty string and nullopt differ: "Bearer " carries an empty token, "Bearer" carries none.
  std::optional<std::string> token;
};

class Bearer : public ::testing::TestWithParam<BearerCase> {};

TEST_P(Bearer, TakesTheTokenAfterTheScheme) {
  auto got = bearer_token(GetParam().header);
  // The result is copied into a std::string so that both sides of the comparison have the same
  // type.
  EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, GetParam().token)
      << GetParam().header;
}

// The scheme matches in any case but needs a space behind it, so a tab or "Bearers" fails. Spaces
// around the token are dropped, those inside it stay.
INSTANTIATE_TEST_SUITE_P(Headers, Bearer,
                         ::testing::Values(BearerCase{"Bearer abc", "abc"}, BearerCase{"bearer abc", "abc"},
                                           BearerCase{"BEARER abc", "abc"}, BearerCase{"bEaReR abc", "abc"},
                                           BearerCase{"Bearer  abc ", "abc"},
                                           BearerCase{"Bearer abc more", "abc more"},
                                           BearerCase{"Bearer ", ""}, BearerCase{"Bearer", std::nullopt},
                                           BearerCase{"Bearer\tabc", std::nullopt},
                                           BearerCase{"Token abc", std::nullopt},
                                           BearerCase{"Bearers abc", std::nullopt}));

// The origin must match one of two exact strings with the server's port. A trailing slash, a
// missing port, another case or a leading space is enough for a refusal, and so is the IPv6
// loopback address.
TEST(Origin, OnlyTheServersOwnLoopbackOrigin) {
  for (const char* ok : {"http://127.0.0.1:47210", "http://localhost:47210"}) {
    EXPECT_TRUE(origin_allowed(ok, 47210)) << ok;
  }
  for (const char* refused : {"http://localhost:47210/", "http://127.0.0.1", "HTTP://localhost:47210",
                              "http://[::1]:47210", "null", "http://localhost:47211", "https://localhost:47210",
                              " http://localhost:47210", ""}) {
    EXPECT_FALSE(origin_allowed(refused, 47210)) << refused;
  }
}

// The unequal pairs differ in case only, in length, by being empty, or in the last of 64 digits,
// so comparing just a prefix would be caught.
TEST(Tokens, CompareWholeAndCaseSensitive) {
  EXPECT_TRUE(tokens_equal(kLower, kLower));
  EXPECT_FALSE(tokens_equal(std::string(64, 'A'), kLower));
  EXPECT_FALSE(tokens_equal(kLower.substr(1), kLower));
  EXPECT_FALSE(tokens_equal("", kLower));
  EXPECT_FALSE(tokens_equal(kLower.substr(0, 63) + "b", kLower));
}

TEST(Info, DescribesTheServerForHttpAndStdioClients) {
  auto info = McpInfo::make(47210, "tok");
  EXPECT_EQ(info.url, "http://127.0.0.1:47210/mcp");
  ASSERT_EQ(info.command.size(), 2u);
  // On Linux this link names the running program, which here is the test executable itself.
  EXPECT_EQ(info.command[0], fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(info.command[1], "--mcp");
  // The path is put into the expected JSON unescaped, so the comparison needs a build path without
  // quotes or backslashes.
  EXPECT_EQ(info.to_json().dump(), R"({"url":"http://127.0.0.1:47210/mcp","port":47210,"token":"tok","command":[")" +
                                       info.command[0] + R"(","--mcp"]})");
}

}  // namespace
}  // namespace velnor::auth
