#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "files/atomic.hpp"
#include "files/raw_zip.hpp"
#include "files/regular.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::files {
namespace {

using test::ScratchDir;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// A durable write never goes through what stands in the place of its target or of its
// temporary file: a link, a folder or a pipe is refused, left as it was, and the file a
// link names elsewhere keeps its bytes.
TEST(WriteAtomically, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    bool at_temporary;  // the odd thing stands at the temporary path, not the target
    std::function<void(const fs::path& at, const fs::path& outside)> make;
  } cases[] = {
      {"the target is a link to a file elsewhere", false,
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
      {"the target is a folder", false, [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"the target is a pipe", false,
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"the temporary file is a link to a file elsewhere", true,
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
      {"the temporary file is a link to nothing", true,
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside.string() + ".new", at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path outside = dir / "elsewhere" / "system.conf";
    fs::create_directories(outside.parent_path());
    write_file(outside.string(), "not ours");
    const fs::path target = dir / "data" / "library.json";
    fs::create_directories(target.parent_path());
    const fs::path odd = c.at_temporary ? temp_path(target) : target;
    c.make(odd, outside);
    const auto type = fs::symlink_status(odd).type();

    const Status status = write_bytes_atomically(target, "ours");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), not_regular(odd));
    EXPECT_EQ(fs::symlink_status(odd).type(), type);
    EXPECT_EQ(read_file(outside), "not ours");
    EXPECT_FALSE(fs::exists(outside.string() + ".new"));
  }
}

TEST(ReadRegular, ReadsFilesAndRefusesEverythingElse) {
  ScratchDir dir;
  write_file((dir / "plain").string(), "bytes");
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  auto plain = read_regular(dir / "plain", 100);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(**plain, "bytes");
  auto absent = read_regular(dir / "absent", 100);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  for (const char* odd : {"link", "folder", "pipe"}) {
    SCOPED_TRACE(odd);
    auto refused = read_regular(dir / odd, 100);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), not_regular(dir / odd));
  }
  auto big = read_regular(dir / "plain", 4);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "disk: \"" + (dir / "plain").string() + "\" is too large");
}

// A file of the desktop's may be a link (a settings folder kept elsewhere); a pipe or a
// socket in its place, or behind its link, is refused without waiting for a writer.
TEST(ReadFollowed, FollowsLinksAndRefusesPipesAtOnce) {
  ScratchDir dir;
  write_file((dir / "plain").string(), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_symlink(dir / "absent", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
  for (const char* readable : {"plain", "link"}) {
    SCOPED_TRACE(readable);
    auto read = read_followed(dir / readable, 100);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(**read, "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  }
  for (const char* nothing : {"absent", "dangling"}) {
    SCOPED_TRACE(nothing);
    auto read = read_followed(dir / nothing, 100);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->has_value());
  }
  for (const char* odd : {"pipe", "link-to-pipe"}) {
    SCOPED_TRACE(odd);
    auto refused = read_followed(dir / odd, 100);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), not_regular(dir / odd));
  }
  EXPECT_EQ(read_followed(dir / "plain", 4).error().message(), "disk: \"" + (dir / "plain").string() + "\" is too large");
}

TEST(MakeFolder, RefusesALinkInThePlaceOfTheFolder) {
  ScratchDir dir;
  fs::create_directory(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", dir / "journal");
  EXPECT_FALSE(make_folder(dir / "journal").ok());
  EXPECT_TRUE(make_folder(dir / "trash" / "deep").ok());
  EXPECT_TRUE(fs::is_directory(dir / "trash" / "deep"));
}

TEST(LinkTarget, FollowsLinksOfTheLastPart) {
  ScratchDir dir;
  fs::create_directories(dir / "real");
  write_file((dir / "real" / "Night.velnor").string(), "book");
  fs::create_symlink(dir / "real" / "Night.velnor", dir / "hop2");
  fs::create_symlink("hop2", dir / "hop1");
  EXPECT_EQ(link_target(dir / "hop1"), dir / "real" / "Night.velnor");
  EXPECT_EQ(link_target(dir / "real" / "Night.velnor"), dir / "real" / "Night.velnor");
  fs::create_symlink("gone.velnor", dir / "dangling");
  EXPECT_EQ(link_target(dir / "dangling"), dir / "gone.velnor");
}

// Only our own unfinished writes, only regular files, only those no process holds:
// however recent a leftover is (written the very second of the start), it goes; a
// write under way stays, and ends well.
TEST(StaleTemporaries, OnlyOurOwnLeftoversThatNobodyHoldsGo) {
  ScratchDir dir;
  const fs::path old_write = dir / ".Night.velnor.writing";
  const fs::path old_duplicate = dir / ".duplicating-0a0a.tmp";
  const fs::path fresh_write = dir / ".Day.velnor.writing";
  const fs::path held_duplicate = dir / ".duplicating-0b0b.tmp";
  const fs::path someone_elses = dir / "notes.writing";
  const fs::path folder = dir / ".Folder.writing";
  const fs::path link = dir / ".Link.writing";
  for (const auto& p : {old_write, old_duplicate, fresh_write, held_duplicate, someone_elses}) write_file(p.string(), "x");
  fs::last_write_time(old_write, fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::create_directory(folder);
  fs::create_symlink(someone_elses, link);
  const HeldTemporary held(held_duplicate);

  std::vector<fs::path> removed;
  ::testing::internal::CaptureStderr();
  // The clean-up runs while a write of this folder is under way.
  const Status during = write_atomically(dir / "Evening.velnor", [&](int fd) {
    removed = remove_stale_temporaries(dir.path());
    return write_all(fd, "evening");
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(during.ok()) << during.error().message();
  EXPECT_EQ(read_file((dir / "Evening.velnor").string()), "evening");
  EXPECT_EQ(removed.size(), 3u);
  for (const auto& p : {old_write, old_duplicate, fresh_write}) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : {held_duplicate, someone_elses, folder}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_NE(err.find("\"" + fresh_write.string() + "\""), std::string::npos) << err;
}

}  // namespace
}  // namespace velnor::files
