/*
 * Compares two ways of opening a zip, from a path and from bytes in memory, and checks what
 * opening a path does when no regular file is there. Archives are built with build_zip, sometimes
 * cut or extended, then read by read_everything into a Reading, which compares as a value. The
 * second test opens each path on another thread, so that a blocked open can be reported as a
 * failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "files/raw_zip.hpp"
#include "files/zip_reader.hpp"
#include "support/pipe_wait.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::files {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using testing::build_zip;
using testing::RawEntry;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Appends an archive comment: the end record then lies that far before the end.
std::string with_comment(std::string zip, std::size_t size) {
  // The last two bytes must be the end record's comment length, so zip must come in without a
  // comment. The low byte goes first: 65000 is 0xFDE8, written as E8 then FD. The field holds at
  // most 65535.
  zip[zip.size() - 2] = static_cast<char>(size & 0xFF);
  zip[zip.size() - 1] = static_cast<char>(size >> 8);
  return zip + std::string(size, 'c');
}

// Every entry listed and read whole, or the failure.
struct Reading {
  std::vector<std::string> names;
  std::vector<std::string> contents;
  bool operator==(const Reading&) const = default;
};

// Takes the opening result itself, so a failure to open and a failure to read an entry come out
// the same way. The first failure ends the reading and drops what was gathered.
Result<Reading> read_everything(Result<ZipReader> reader) {
  if (!reader) return std::move(reader).error();
  Reading out;
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    out.names.push_back(reader->entries()[i].name);
    auto bytes = reader->read_all(i, 1 << 24);
    if (!bytes) return std::move(bytes).error();
    out.contents.push_back(std::move(bytes).value());
  }
  return out;
}

// A file is read by offset through a window of it; whatever lies across or beyond the
// window's edges reads as it does from the whole archive in memory, failures included.
TEST(ZipRead, AFileReadsAsTheSameBytesInMemory) {
  // Each directory record takes 46 bytes plus a name of at least 16, so 3000 of them exceed
  // 186,000 bytes.
  std::vector<RawEntry> many;
  for (int i = 0; i < 3000; ++i) many.push_back(RawEntry::stored("journals/entry-" + std::to_string(i), "x"));
  const std::string small = build_zip({RawEntry::stored("mimetype", "application/x-velnor"),
                                       RawEntry::deflated("manifest.json", "{\"id\":\"a\"}")});
  // The sizes are chosen by offset. The "pad" member takes 30 + 3 + 65500 = 65533 bytes, so the
  // next local header starts three bytes before 65536 and runs across it. The end record is 22
  // bytes: cutting 30 removes it and 8 bytes of the directory, while cutting 5 leaves 17 bytes of
  // it.
  struct Case {
    const char* what;
    std::string bytes;
    bool readable = true;
  } cases[] = {
      {"a small archive", small},
      {"entries at the start and the end of a large one",
       build_zip({RawEntry::stored("first", "one"), RawEntry::stored("big", noise(300000)),
                  RawEntry::deflated("last", std::string(5000, 'l'))})},
      {"a header across the edge of a window",
       build_zip({RawEntry::stored("pad", std::string(65500, 'p')), RawEntry::stored("after", noise(200))})},
      {"a directory larger than a window", build_zip(many)},
      {"a long archive comment", with_comment(small, 65000)},
      {"a directory cut short", small.substr(0, small.size() - 30), false},
      {"the end record cut short", small.substr(0, small.size() - 5), false},
      {"an archive without its first half", small.substr(small.size() / 2), false},
      {"no archive", std::string(100, 'n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    testing::write_file(dir / "z", c.bytes);
    auto from_file = read_everything(ZipReader::open(dir / "z"));
    auto from_memory = read_everything(ZipReader::open_memory(c.bytes, 1 << 20));
    // Readability is asserted for both sides first, since the branches below take a value or an
    // error from each.
    ASSERT_EQ(from_file.ok(), c.readable) << (from_file ? "" : from_file.error().debug());
    ASSERT_EQ(from_memory.ok(), c.readable);
    if (c.readable) {
      EXPECT_FALSE(from_file->names.empty());
      EXPECT_EQ(*from_file, *from_memory);
    } else {
      // Refusing isn't enough: both ways of opening must give the same error.
      EXPECT_EQ(from_file.error(), from_memory.error());
    }
  }
}

// What stands in the place of a book and is no file answers at once with the refusal;
// a link to a book reads as the book.
TEST(ZipRead, WhatIsNoFileIsRefusedAtOnce) {
  ScratchDir dir;
  const std::string zip = build_zip({RawEntry::stored("mimetype", "application/x-velnor")});
  testing::write_file(dir / "Book.velnor", zip);
  fs::create_symlink(dir / "Book.velnor", dir / "Link.velnor");
  const fs::path pipe = dir / "Pipe.velnor";
  // Nobody opens this pipe for writing here, so a plain blocking open for reading would wait.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(dir / "Folder.velnor");
  const std::pair<fs::path, std::string> cases[] = {
      {pipe, "disk: \"" + pipe.string() + "\" is not a regular file"},
      {"/dev/zero", "disk: \"/dev/zero\" is not a regular file"},
      {dir / "Folder.velnor", "disk: Is a directory"},
      {dir / "Absent.velnor", "disk: No such file or directory"},
      {dir / "Link.velnor", ""},
  };
  for (const auto& [path, failure] : cases) {
    SCOPED_TRACE(path.string());
    // The path is copied into the lambda, so the task owns it and doesn't refer to the loop's
    // binding.
    auto opening = std::async(std::launch::async, [path = path] { return read_everything(ZipReader::open(path)); });
    if (!test::answers_without_waiting_on(opening, pipe)) {
      ADD_FAILURE() << "the opening waited on the pipe";
      // Skips get() for this case, though a future from std::async still waits for its task when
      // destroyed.
      continue;
    }
    const auto read = opening.get();
    if (failure.empty()) {
      ASSERT_TRUE(read.ok()) << read.error().message();
      EXPECT_EQ(read->contents, std::vector<std::string>{"application/x-velnor"});
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message(), failure);
    }
  }
}

}  // namespace
}  // namespace velnor::files
