// The store of unfinished imports: the checks of a body before anything is written,
// the stored file, listing a folder with damaged files, and saves that overlap.
#include "import/pending.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "files/raw_zip.hpp"
#include "support/pipe_wait.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::import::pending {
namespace {

namespace fs = std::filesystem;
using testing::put32;

// One measured part of a body: its length in four bytes, then the bytes.
std::string part(const std::string& bytes) {
  std::string out;
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  return out + bytes;
}

// States a length without supplying the bytes, for bodies that promise more than they hold.
std::string length_only(std::uint32_t n) {
  std::string out;
  put32(out, n);
  return out;
}

// Joins the parts in stored order: meta, read, snapshot. The snapshot has no length, so whatever
// follows the read belongs to it, and an empty one adds nothing.
std::string body(const std::string& meta, const std::string& read = "{}", const std::string& snapshot = "loro") {
  return part(meta) + part(read) + snapshot;
}

// The id and title are pasted in unescaped, so they must not hold quotes or backslashes. With a
// two-letter id and the default title the meta is 34 bytes long.
std::string meta_of(const std::string& id, const std::string& title = "T") {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","words":12})";
}

// The folder is only named here, not created, so a test can tell whether a save has touched the
// disk.
struct PendingStore : ::testing::Test {
  velnor::test::ScratchDir temp;
  fs::path folder = temp / "data" / "pending-imports";
};

TEST_F(PendingStore, RefusedBodiesWriteNothing) {
  // The limits stand in the order of the body: 40 bytes of meta, 8 of read, 6 of snapshot.
  // `ok_meta` takes 34, so the cases built on it fail at a later part.
  const PendingLimits small{40, 8, 6};
  const std::string ok_meta = meta_of("a1");
  struct Case {
    const char* what;
    std::string body;
    const char* failure;
  } cases[] = {
      {"empty body", "", "bad request: pending import: the meta is missing"},
      {"three bytes", "\x01\x00\x00", "bad request: pending import: the meta is missing"},
      {"meta over its limit, before the message length", length_only(41), "bad request: pending import: the meta is too large (41 bytes, at most 40)"},
      {"meta longer than the message", length_only(30) + "{}", "bad request: pending import: the meta is longer than the message"},
      {"no read length", part(ok_meta) + "\x02\x00", "bad request: pending import: the read is missing"},
      {"read over its limit", part(ok_meta) + length_only(9), "bad request: pending import: the read is too large (9 bytes, at most 8)"},
      {"read longer than the message", part(ok_meta) + length_only(8) + "{}", "bad request: pending import: the read is longer than the message"},
      {"snapshot over its limit", body(ok_meta, "{}", "1234567"), "bad request: pending import: the snapshot is too large (7 bytes, at most 6)"},
      {"meta not JSON", body("{id"), "manifest: "},
      {"meta followed by more", body(R"({"id":"a1"}{})"), "manifest: "},
      {"meta without id", body(R"({"title":"T"})"), "bad request: pending import: the meta has no id"},
      {"numeric id", body(R"({"id":7})"), "bad request: pending import: the meta has no id"},
      {"meta not an object", body(R"(["id"])"), "bad request: pending import: the meta has no id"},
      {"id naming another folder", body(R"({"id":"../x"})"), "bad request: invalid book id \"../x\""},
      {"empty id", body(R"({"id":""})"), "bad request: invalid book id \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status saved = save(folder, c.body, small);
    ASSERT_FALSE(saved.ok());
    // Only the start is compared, because the "manifest: " refusals go on with the JSON parser's
    // own words.
    EXPECT_TRUE(saved.error().message().starts_with(c.failure)) << saved.error().message();
    // Every check comes before the first write, so a refused body leaves no folder behind.
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST_F(PendingStore, DeeplyNestedMetasAreRefused) {
  // The arrays are properly closed, so the meta is valid JSON and only its depth, 200 arrays
  // inside an object, can be the reason for the refusal.
  const std::string deep = R"({"id":"d","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(save(folder, body(deep), kLimits).error().message(), "manifest: the meta nests deeper than 128 levels");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PendingStore, LimitsAreInclusive) {
  std::string meta = meta_of("edge");
  // Spaces before the closing brace lengthen the meta without changing its meaning: 36 bytes and
  // four spaces make exactly 40.
  meta.insert(meta.size() - 1, std::string(40 - meta.size(), ' '));
  ASSERT_EQ(meta.size(), 40u);
  EXPECT_TRUE(save(folder, body(meta, "12345678", "123456"), {40, 8, 6}).ok());
  // An empty snapshot: the body ends right after the read.
  EXPECT_TRUE(save(folder, body(meta, "{}", ""), {40, 8, 6}).ok());
  // The second save has replaced the first, and the padding comes back too: the meta is stored as
  // sent, not written anew from the parsed JSON.
  EXPECT_EQ(*load(folder, "edge"), body(meta, "{}", ""));
}

TEST_F(PendingStore, TheRealMetaLimitIsOneMebibyte) {
  std::string meta = meta_of("big");
  // Pads the meta to exactly 1,048,576 bytes, which is accepted; the one space added next makes it
  // 1,048,577, which is refused.
  meta.insert(meta.size() - 1, std::string(1'048'576 - meta.size(), ' '));
  EXPECT_TRUE(save(folder, body(meta), kLimits).ok());
  meta.insert(meta.size() - 1, " ");
  EXPECT_EQ(save(folder, body(meta), kLimits).error().message(),
            "bad request: pending import: the meta is too large (1048577 bytes, at most 1048576)");
}

TEST_F(PendingStore, SaveLoadDropKeepTheBodyAsSent) {
  EXPECT_TRUE(list(folder, kLimits).empty());  // before the first save, no folder and no error
  const std::string first = body(meta_of("b-1", "Premier"), R"({"paragraphs":[]})", std::string("\x00\xFF\x10", 3));
  const std::string second = body(meta_of("b-1", "Second"), "{}", "");
  ASSERT_TRUE(save(folder, first, kLimits).ok());
  // The second body is shorter than the first, so bytes left over from the earlier file would show
  // in the comparisons that follow.
  ASSERT_TRUE(save(folder, second, kLimits).ok());
  EXPECT_EQ(*load(folder, "b-1"), second);
  // The stored file is the body itself, with no header or trailer around it.
  EXPECT_EQ(testing::read_file(pending_path(folder, "b-1")), second);
  const auto metas = list(folder, kLimits);
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0].dump(), meta_of("b-1", "Second"));  // returned as stored, key order kept

  EXPECT_EQ(load(folder, "never").error().message(), "bad request: no pending import \"never\"");
  EXPECT_EQ(load(folder, "a/b").error().message(), "bad request: invalid book id \"a/b\"");
  // Dropping succeeds for an import that exists, for one already gone and for one never saved.
  // Only an id that cannot be a file name is refused.
  EXPECT_TRUE(drop_import(folder, "b-1").ok());
  EXPECT_TRUE(drop_import(folder, "b-1").ok());
  EXPECT_TRUE(drop_import(folder, "never").ok());
  EXPECT_EQ(drop_import(folder, "..").error().message(), "bad request: invalid book id \"..\"");
  EXPECT_FALSE(fs::exists(pending_path(folder, "b-1")));
  EXPECT_TRUE(list(folder, kLimits).empty());
}

TEST_F(PendingStore, ListingLeavesDamagedFilesOutAndAlone) {
  ASSERT_TRUE(save(folder, body(meta_of("good")), kLimits).ok());
  // This file and the next hold good bodies, but their names do not end in lower-case ".pending".
  // They are passed over without a line on stderr.
  testing::write_file((folder / "notes.txt").string(), body(meta_of("text")));
  testing::write_file((folder / "caps.PENDING").string(), body(meta_of("caps")));
  testing::write_file((folder / "broken.pending").string(), body("{not json"));
  testing::write_file((folder / "short.pending").string(), "\x05");
  // The stated length is one byte past the real limit, so the file is refused for the number
  // alone, though only two bytes follow.
  testing::write_file((folder / "huge.pending").string(), length_only(1'048'577) + "{}");
  // Only the meta is read: a damaged rest does not matter to the list.
  testing::write_file((folder / "cut.pending").string(), part(meta_of("cut")) + "\x01");
  fs::create_directory(folder / "dir.pending");
  // A pipe would hold a blocking open until someone writes into it.
  ASSERT_EQ(::mkfifo((folder / "pipe.pending").c_str(), 0600), 0);
  // The link leads to a good import and is still left out: the list takes regular files only and
  // does not follow links.
  fs::create_symlink(folder / "good.pending", folder / "link.pending");

  ::testing::internal::CaptureStderr();
  // Listing runs on its own thread, so a blocking open of the pipe cannot hang the test itself.
  auto listing = std::async(std::launch::async, [&] { return list(folder, kLimits); });
  ASSERT_TRUE(test::answers_without_waiting_on(listing, folder / "pipe.pending"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  // A directory gives its entries in no fixed order, so the ids are compared as a set.
  std::set<std::string> ids;
  for (const auto& meta : listing.get()) ids.insert(meta["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"good", "cut"}));
  EXPECT_TRUE(fs::exists(folder / "broken.pending"));
  EXPECT_EQ(*load(folder, "broken"), body("{not json"));  // loading hands back what is there
  // One line for each file left out, naming it.
  for (const char* name : {"pipe", "link", "dir", "broken", "short", "huge"}) {
    const std::string line = "an unfinished import is left out of the list: \"" + (folder / (std::string(name) + ".pending")).string() + "\": ";
    EXPECT_NE(said.find(line), std::string::npos) << name << " in: " << said;
  }
  EXPECT_NE(said.find((folder / "pipe.pending").string() + "\": disk: \"" + (folder / "pipe.pending").string() + "\" is not a regular file\n"),
            std::string::npos);
  // Six files left out, six lines: the two with other names and the two that are listed add none.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 6);
}

// Loading what stands in the place of a stored import answers at once with the refusal.
TEST_F(PendingStore, LoadingWhatIsNoFileIsRefusedAtOnce) {
  // The pipe is made before the first save, so the folder it stands in has to be created by hand.
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo(pending_path(folder, "pipe").c_str(), 0600), 0);
  ASSERT_TRUE(save(folder, body(meta_of("good")), kLimits).ok());
  // The target is a valid import, so the refusal can only come from the link itself.
  fs::create_symlink(pending_path(folder, "good"), pending_path(folder, "link"));
  for (const char* id : {"pipe", "link"}) {
    SCOPED_TRACE(id);
    auto loading = std::async(std::launch::async, [&] { return load(folder, id); });
    ASSERT_TRUE(test::answers_without_waiting_on(loading, pending_path(folder, "pipe")));
    const auto loaded = loading.get();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message(), "disk: \"" + pending_path(folder, id).string() + "\" is not a regular file");
  }
  EXPECT_EQ(*load(folder, "good"), body(meta_of("good")));
}

TEST_F(PendingStore, SavesAndDropsOfOneIdTakeTurns) {
  // Without turns, two writers of one id share the temporary file and one of them fails.
  std::vector<std::string> bodies;
  // Each writer has its own title and its own letter repeated over 1 MiB, which makes the writes
  // long enough to overlap.
  for (int i = 0; i < 4; ++i) bodies.push_back(body(meta_of("same", "v" + std::to_string(i)), "{}", std::string(1 << 20, static_cast<char>('a' + i))));
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // The last thread drops in rounds 4, 9, 14, 19 and 24 and saves in the others, so the run
        // makes 95 saves and 5 drops in all. A drop may come when the file is already gone and
        // still counts as success.
        const Status done = (t == 3 && round % 5 == 4) ? drop_import(folder, "same") : save(folder, bodies[static_cast<std::size_t>(t)], kLimits);
        if (!done) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  // The last of the overlapping calls may have been a drop, so one more save fixes what the folder
  // must hold.
  ASSERT_TRUE(save(folder, bodies[0], kLimits).ok());
  EXPECT_EQ(*load(folder, "same"), bodies[0]);
  std::size_t files = 0;
  // A temporary file left by any save would show up here as a second entry.
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "same.pending");
  }
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace velnor::import::pending
