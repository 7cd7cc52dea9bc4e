/*
 * Checks where the application keeps its data and where it finds the user's documents folder. The
 * first tests work on plain strings: paths joined to a data folder, the choice between
 * XDG_DATA_HOME and the home folder, and the text of user-dirs.dirs. The later ones write a real
 * user-dirs.dirs in a scratch home and look at the fallback to ~/Documents when it is absent or
 * cannot be read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "data/data_dirs.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

TEST(DataDirs, SevenPathsInTheDataFolder) {
  auto d = DataDirs::make("/d");
  EXPECT_EQ(d.journal_dir, "/d/journal");
  EXPECT_EQ(d.backups_dir, "/d/backups");
  EXPECT_EQ(d.trash_dir, "/d/trash");
  EXPECT_EQ(d.pending_imports_dir, "/d/pending-imports");
  EXPECT_EQ(d.mcp_file, "/d/mcp.json");
  EXPECT_EQ(d.mcp_token_file, "/d/mcp-token");
  EXPECT_EQ(d.identity_file, "/d/identity.json");
  // Making the paths creates nothing on disk.
  EXPECT_FALSE(fs::exists("/d"));
}

TEST(DataFolder, XdgDataHomeElseLocalShare) {
  // The first field is the home folder and the second XDG_DATA_HOME, which wins when it is
  // absolute.
  EXPECT_EQ(data_folder({"/home/a", "/x/data", ""}).value(), fs::path("/x/data/app.velnor.Velnor"));
  EXPECT_EQ(data_folder({"/home/a", "", ""}).value(),
            fs::path("/home/a/.local/share/app.velnor.Velnor"));
  // A relative XDG_DATA_HOME is invalid and ignored.
  EXPECT_EQ(data_folder({"/home/a", "rel", ""}).value(),
            fs::path("/home/a/.local/share/app.velnor.Velnor"));
  // With neither folder known there is no place to fall back to, so the result is an error and not
  // a relative path.
  EXPECT_FALSE(data_folder({"", "", ""}).ok());
}

TEST(DocumentsDir, ParsedFromUserDirs) {
  const char* file =
      "# comment\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  // $HOME is replaced by the folder passed in, not by that of the process running the test.
  EXPECT_EQ(parse_documents_dir(file, "/home/a"), fs::path("/home/a/Dokumente"));
  EXPECT_EQ(parse_documents_dir("XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/home/a"),
            fs::path("/srv/docs"));
  EXPECT_EQ(parse_documents_dir("XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/a"), std::nullopt);
  EXPECT_EQ(parse_documents_dir("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/a"), std::nullopt);
  EXPECT_EQ(parse_documents_dir("", "/home/a"), std::nullopt);
}

TEST(DocumentsDir, FallsBackToDocumentsInHome) {
  test::ScratchDir scratch;
  const fs::path& home = scratch.path();
  FolderEnv env{home.string(), "", ""};
  // documents_folder() reports that nothing is configured; the fallback belongs to
  // documents_or_home_documents(). The test never creates Documents, so the path comes back
  // without having to exist.
  EXPECT_EQ(documents_folder(env), std::nullopt);
  EXPECT_EQ(documents_or_home_documents(env).value(), home / "Documents");
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  // The same env now gives another answer: the file is read on each call, not remembered from the
  // first.
  EXPECT_EQ(documents_or_home_documents(env).value(), home / "Docs");
  EXPECT_FALSE(documents_or_home_documents({"", "", ""}).ok());
}

// The desktop's file read as the application's own are: a pipe in its place (or behind a
// link) holds nothing up, and the library goes to ~/Documents, the reason on standard error.
TEST(DocumentsDir, APipeInThePlaceOfUserDirsIsNotWaitedOn) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to a pipe" : "a pipe");
    test::ScratchDir scratch;
    const fs::path& home = scratch.path();
    fs::create_directories(home / ".config");
    const fs::path file = home / ".config" / "user-dirs.dirs";
    const fs::path pipe = linked ? home / "pipe" : file;
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    if (linked) fs::create_symlink(pipe, file);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(documents_or_home_documents({home.string(), "", ""}).value(), home / "Documents");
    // The message names the path that was asked for, user-dirs.dirs, even when the pipe is behind
    // a link.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "the desktop's folders are not read (disk: \"" + file.string() +
                  "\" is not a regular file): the documents folder is ~/Documents\n");
  }
}

}  // namespace
}  // namespace velnor
