/*
 * Shows that killing a writer at a random moment leaves a readable book. A child process rewrites
 * the file without end, alternating two versions; the parent kills it, reads the book and requires
 * that manifest, snapshot and journal belong to one version and that the carried journal is
 * intact. The parent then writes once itself, which must succeed over any leftover temporary file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "files/raw_zip.hpp"
#include "support/scratch_dir.hpp"
#include "velnor/archive.hpp"

namespace velnor::archive {
namespace {

namespace fs = std::filesystem;

// Two versions of one book; every entry says which version it belongs to.
struct Version {
  Manifest manifest;
  std::string snapshot;
  std::string journal;
};

// Version 0 fills its parts with a and A, version 1 with b and B. The lengths are equal, so a
// mixture shows in the content, not in the size.
Version version(int v) {
  Version out;
  out.manifest.id = "crash-book";
  out.manifest.title = "version " + std::to_string(v);
  out.manifest.rest["words"] = v;
  out.snapshot = std::string(256 << 10, static_cast<char>('a' + v));
  out.journal = std::string(64 << 10, static_cast<char>('A' + v));
  return out;
}

Status write_version(const fs::path& path, const Version& v) {
  return write_carrying(path, v.manifest, v.snapshot, {{"journals/me.loro", v.journal}}, false);
}

bool has_temp_file(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().ends_with(".writing")) return true;
  return false;
}

TEST(CrashSafety, ABookKilledWhileBeingRewrittenIsAlwaysOneWholeVersion) {
  test::ScratchDir dir;
  const fs::path path = dir / "Night.velnor";
  const Version versions[2] = {version(0), version(1)};
  const std::string other(100 << 10, 'o');
  testing::write_file(
      path.string(),
      testing::build_zip({testing::RawEntry::stored("mimetype", "application/x-velnor"),
                          testing::RawEntry::deflated("manifest.json", *manifest_compact(versions[0].manifest)),
                          testing::RawEntry::stored("book.loro", versions[0].snapshot),
                          testing::RawEntry::deflated("journals/other.loro", other)}));

  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> pause_us(0, 6000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int kills = 0;
  int caught_mid_write = 0;
  for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves this loop by itself only through _exit, which skips destructors, so the
      // scratch directory survives for the parent. Exit code 3 then fails the WIFSIGNALED check
      // below.
      for (int i = 0;; ++i)
        if (!write_version(path, versions[i % 2])) ::_exit(3);
    }
    ::usleep(static_cast<useconds_t>(pause_us(random)));
    if (has_temp_file(dir.path())) ++caught_mid_write;
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting here ensures that the writer is gone before the file is read, and it reaps the
    // child.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++kills;

    auto book = read(path);
    ASSERT_TRUE(book.ok()) << "round " << round << ": " << book.error().message();
    // The title picks the version, and the other parts must then match it.
    const int v = book->manifest.title == "version 1" ? 1 : 0;
    ASSERT_EQ(book->manifest, versions[v].manifest) << "round " << round;
    ASSERT_EQ(book->bytes, versions[v].snapshot) << "round " << round;
    auto other_journal = read_entry(path, "journals/other.loro");
    ASSERT_TRUE(other_journal.ok()) << other_journal.error().message();
    ASSERT_EQ(*other_journal, other);
    auto mine = read_entry(path, "journals/me.loro");
    if (mine.ok()) {
      ASSERT_EQ(*mine, versions[v].journal);
    } else {
      // In round 0 the child may die before its first write is in place. The parent's own write
      // below adds the journal, so each later round starts with one.
      ASSERT_EQ(round, 0) << "only the first file lacks this computer's journal";
    }

    // The next write reuses a leftover temporary file and leaves none.
    ASSERT_TRUE(write_version(path, versions[round % 2]).ok());
    ASSERT_FALSE(has_temp_file(dir.path())) << "round " << round;
  }
  EXPECT_GE(kills, 100);
  EXPECT_GT(caught_mid_write, 0) << "no kill fell inside a write";
  std::printf("%d kills, %d while a temporary file existed\n", kills, caught_mid_write);
}

}  // namespace
}  // namespace velnor::archive
