#include "library/pending.hpp"

#include <gtest/gtest.h>

#include "library/library_test_support.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

TEST(Pending, ClassifiesByExtensionAndKind) {
  test::ScratchDir temp;
  const fs::path d = temp.path();
  for (const char* name : {"a.velnor", "B.VELNOR", "c.md", "d.ODT", "e.txt", "f.Docx", "g.doc",
                           "h.rtf", "i.pdf", "noext", ".md", "j.velnor.bak"}) {
    test::write_bytes(d / name, "x");
  }
  fs::create_directories(d / "folder.md");
  fs::create_symlink(d / "c.md", d / "link.md");
  fs::create_symlink(d / "gone", d / "dangling.velnor");
  struct Case {
    const char* name;
    int kind;
  } cases[] = {
      {"a.velnor", 0}, {"B.VELNOR", 0}, {"c.md", 1},       {"d.ODT", 1},     {"e.txt", 1},
      {"f.Docx", 1},   {"g.doc", 2},    {"h.rtf", 2},      {"i.pdf", 2},     {"noext", 2},
      {".md", 2},      {"j.velnor.bak", 2}, {"folder.md", 2}, {"link.md", 1}, {"dangling.velnor", 2},
      {"absent.velnor", 2},
  };
  Pending pending;
  std::vector<fs::path> books;
  std::vector<fs::path> manuscripts;
  for (const auto& c : cases) {
    EXPECT_EQ(pending.push(d / c.name), c.kind) << c.name;
    if (c.kind == 0) books.push_back(d / c.name);
    if (c.kind == 1) manuscripts.push_back(d / c.name);
  }
  EXPECT_EQ(pending.take_books(), books);
  EXPECT_EQ(pending.take_manuscripts(), manuscripts);
  EXPECT_TRUE(pending.take_books().empty());
  EXPECT_TRUE(pending.take_manuscripts().empty());
}

// A path that is not UTF-8: a book is queued, for its taking to refuse it with a clear
// error; a manuscript is queued like any other, and is found again by the text the page
// gets for it (each byte that is not UTF-8 replaced), which names no file itself.
TEST(Pending, PathsThatAreNotUtf8) {
  test::ScratchDir temp;
  const fs::path book = temp.path() / std::string("caf\xe9.velnor");
  const fs::path notes = temp.path() / std::string("caf\xe9.md");
  test::write_bytes(book, "x");
  test::write_bytes(notes, "x");
  Pending pending;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pending.push(book), Pending::QueuedBook);
  EXPECT_EQ(pending.push(notes), Pending::QueuedManuscript);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(pending.take_manuscripts(), std::vector<fs::path>{notes});
  EXPECT_EQ(pending.take_books(), std::vector<fs::path>{book});
  const std::string shown = temp.path().string() + "/caf\xEF\xBF\xBD.md";
  EXPECT_EQ(pending.handed_over(shown), notes);
  // Only the texts of manuscripts handed over: not a book's, not a path that is UTF-8.
  EXPECT_EQ(pending.handed_over(temp.path().string() + "/caf\xEF\xBF\xBD.velnor"), std::nullopt);
  EXPECT_EQ(pending.handed_over(notes.string()), std::nullopt);
}

TEST(Pending, KeepsPathsAsGivenAndTwice) {
  test::ScratchDir temp;
  test::write_bytes(temp.path() / "a.velnor", "x");
  Pending pending;
  fs::path relative_looking = temp.path() / "." / "a.velnor";
  EXPECT_EQ(pending.push(relative_looking), 0);
  EXPECT_EQ(pending.push(relative_looking), 0);
  EXPECT_EQ(pending.take_books(), (std::vector<fs::path>{relative_looking, relative_looking}));
}

}  // namespace
}  // namespace velnor
