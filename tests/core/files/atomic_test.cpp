/*
 * Exercises writing, copying and moving files so that a target is seen either as it was or
 * complete. A write goes to a hidden temporary sibling named by temp_path and is then renamed over
 * the target, so most tests check two things: what the target holds and that the sibling is gone.
 * Overwrite::MustBeNew changes the last step, which then fails if the target exists. Moves follow
 * the same pattern when source and target lie on different volumes, with the source removed last.
 * Each test works in its own scratch folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/atomic.hpp"
#include "files/raw_zip.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::files {
namespace {

using test::ScratchDir;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

TEST(TempPath, IsAHiddenSiblingOfTheTarget) {
  EXPECT_EQ(temp_path("/lib/Night.velnor"), fs::path("/lib/.Night.velnor.writing"));
  EXPECT_EQ(temp_path("Night.velnor"), fs::path(".Night.velnor.writing"));
  // A byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD. The literals are split
  // because the letter b is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(temp_path("/lib/a\xFF" "b"), fs::path("/lib/.a\xEF\xBF\xBD" "b.writing"));
}

TEST(WriteAtomically, CreatesAndReplacesTargets) {
  ScratchDir dir;
  const fs::path target = dir / "index.json";
  ASSERT_TRUE(write_bytes_atomically(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(write_bytes_atomically(target, "second, longer").ok());
  EXPECT_EQ(read_file(target), "second, longer");
  EXPECT_FALSE(fs::exists(temp_path(target)));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process: a file made by another thread in between would get wider permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The result has the permissions of an ordinary new file, for example 0644 under a mask of 022.
  // A temporary file created as private would fail here, because the rename keeps its mode.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(WriteAtomically, ALeftoverTemporaryFileIsReusedAndGone) {
  ScratchDir dir;
  const fs::path target = dir / "t";
  // Longer than the new content on purpose: if the leftover were opened without being cut to zero
  // length, its tail would survive behind "whole".
  write_file(temp_path(target).string(), "half a write from a run that stopped, much longer than the new one");
  ASSERT_TRUE(write_bytes_atomically(target, "whole").ok());
  EXPECT_EQ(read_file(target), "whole");
  EXPECT_FALSE(fs::exists(temp_path(target)));
}

TEST(WriteAtomically, AFailingWriterLeavesTheTargetAndNoTemporaryFile) {
  ScratchDir dir;
  const fs::path target = dir / "t";
  write_file(target.string(), "old");
  // Some bytes are written before the error, so the temporary file already has content when the
  // writer gives up. The return type is spelled out so that the Error converts to a Status.
  const Status status = write_atomically(target, [](int fd) -> Status {
    VELNOR_TRY(write_all(fd, "partial"));
    return Error::io("the disk is full");
  });
  ASSERT_FALSE(status.ok());
  // The writer's own error must come back unchanged, not replaced by one from the clean-up.
  EXPECT_EQ(status.error(), Error::io("the disk is full"));
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(fs::exists(temp_path(target)));
}

TEST(WriteAtomically, FailuresOfTheDiskAreIo) {
  ScratchDir dir;
  const Status missing_folder = write_bytes_atomically(dir / "no/such/folder/t", "x");
  ASSERT_FALSE(missing_folder.ok());
  // The text after "disk: " is the system's message for ENOENT.
  EXPECT_EQ(missing_folder.error().message(), "disk: No such file or directory");

  // The rename fails when the target is a non-empty folder: the temporary file goes.
  fs::create_directories(dir / "taken" / "inside");
  const Status rename = write_bytes_atomically(dir / "taken", "x");
  ASSERT_FALSE(rename.ok());
  EXPECT_EQ(rename.error().kind(), Error::Kind::Io);
  EXPECT_FALSE(fs::exists(temp_path(dir / "taken")));
}

TEST(WriteAtomically, MustBeNewNeverReplacesAFileThatAppeared) {
  ScratchDir dir;
  const fs::path target = dir / "Night.velnor";
  ASSERT_TRUE(write_bytes_atomically(target, "mine", Overwrite::MustBeNew).ok());
  // The refusal does not depend on who made the file: the first write of this very test is enough
  // to block the second.
  const Status again = write_bytes_atomically(target, "other", Overwrite::MustBeNew);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "disk: File exists");
  EXPECT_EQ(read_file(target), "mine");
  EXPECT_FALSE(fs::exists(temp_path(target)));
}

TEST(WriteCopyAtomically, CopiesTheWholeSource) {
  ScratchDir dir;
  // 3 MiB, so that a copy which stops after one short read or write would be noticed.
  const std::string content(3 << 20, 'c');
  write_file((dir / "src").string(), content);
  ASSERT_TRUE(write_copy_atomically(dir / "src", dir / "copy").ok());
  EXPECT_EQ(read_file(dir / "copy"), content);
  // A missing source must not cost the earlier copy, which the last line reads again.
  const Status missing = write_copy_atomically(dir / "gone", dir / "copy");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(read_file(dir / "copy"), content);
}

TEST(MoveFile, RenamesWithinAVolume) {
  ScratchDir dir;
  fs::create_directories(dir / "trash");
  write_file((dir / "a").string(), "book");
  ASSERT_TRUE(move_file(dir / "a", dir / "trash" / "a").ok());
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(read_file(dir / "trash" / "a"), "book");
}

TEST(MoveFile, MustBeNewLeavesBothFilesWhenTheTargetExists) {
  ScratchDir dir;
  write_file((dir / "a").string(), "restored");
  write_file((dir / "b").string(), "appeared meanwhile");
  const Status status = move_file(dir / "a", dir / "b", Overwrite::MustBeNew);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "disk: File exists");
  EXPECT_EQ(read_file(dir / "a"), "restored");
  EXPECT_EQ(read_file(dir / "b"), "appeared meanwhile");
  // The refused move left the source in place, so the same file can still go to a free name.
  ASSERT_TRUE(move_file(dir / "a", dir / "c", Overwrite::MustBeNew).ok());
  EXPECT_EQ(read_file(dir / "c"), "restored");
}

// Two volumes: the test folder and /dev/shm, when they differ.
bool other_volume_available(const fs::path& here) {
  // Two paths are on different volumes when their device numbers differ. The order of the tests
  // matters: the numbers mean something only after both stat calls have succeeded.
  struct stat a {}, b {};
  return ::stat(here.c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev &&
         ::access("/dev/shm", W_OK) == 0;
}

TEST(MoveFile, AcrossVolumesCopiesSyncsRenamesAndRemovesTheSource) {
  ScratchDir dir;
  if (!other_volume_available(dir.path())) GTEST_SKIP() << "no second volume";
  // The process id keeps parallel runs apart. The file lies outside the scratch folder, so it is
  // the move that has to remove it.
  const fs::path source = fs::path("/dev/shm") / ("velnor-move-" + std::to_string(::getpid()));
  const std::string content(2 << 20, 'm');
  write_file(source.string(), content);
  write_file((dir / "target").string(), "old target");
  ASSERT_TRUE(move_file(source, dir / "target").ok());
  EXPECT_EQ(read_file(dir / "target"), content);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(temp_path(dir / "target")));
}

TEST(MoveFile, ASourceWhoseSizeDiffersFromWhatWasCopiedFailsTheMove) {
  // A /proc file reports size 0 but reads as text: the copy never matches its size.
  ScratchDir dir;
  // /proc is a volume of its own, so a plain rename cannot work and the move has to copy. This
  // reaches the copying path even where the test above is skipped.
  const Status status = move_file("/proc/self/status", dir / "target");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "disk: the copy is incomplete");
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_FALSE(fs::exists(temp_path(dir / "target")));
}

TEST(MoveFile, AMissingSourceIsIo) {
  ScratchDir dir;
  const Status status = move_file(dir / "nothing", dir / "target");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "disk: No such file or directory");
}

}  // namespace
}  // namespace velnor::files
