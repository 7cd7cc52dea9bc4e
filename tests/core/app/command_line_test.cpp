// The command line as a writer types it: the help, the version, a mistyped option, a
// file that is not there, and the test switch that the usage never shows.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

using Action = CommandLine::Action;

// Runs a table of argument lists through read_command_line. The files are real ones in a scratch
// folder, because an argument counts as a file or as missing by what is on the disk.
TEST(CommandLine, AnswersEachArgumentAsTheConventionsSay) {
  test::ScratchDir dir;
  const std::string book = (dir / "Le Phare.velnor").string();
  const std::string dashed = (dir / "-notes.md").string();
  // The stream is a temporary, closed at the end of the statement, so the file is there before the
  // first case runs.
  std::ofstream(book) << "book";
  std::ofstream(dashed) << "notes";
  // Only the path is made; no file is created for it.
  const std::string gone = (dir / "Gone.velnor").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::string said;  // the start of what is printed
    std::vector<std::string> files;
    std::vector<std::string> missing;
    bool automation = false;
  };
  // Where help, the version or a refusal is expected, `files` stays empty even if a book was
  // given. A missing file does not stop the run: {gone, book} still opens the book and reports the
  // other.
  const Case cases[] = {
      {"nothing: the window opens", {}, Action::run, "", {}, {}},
      {"--help", {"--help"}, Action::help, "Usage: velnor [FILE...]\n", {}, {}},
      {"-h, beside a file", {book, "-h"}, Action::help, "Usage: velnor [FILE...]\n", {}, {}},
      {"--version", {"--version"}, Action::version, "Velnor 0.3.3\n", {}, {}},
      {"-V", {"-V"}, Action::version, "Velnor 0.3.3\n", {}, {}},
      {"an unknown option", {book, "--bogus"}, Action::refuse,
       "velnor: unknown option '--bogus' (see velnor --help)\n", {}, {}},
      {"an unknown option wins over --help", {"--help", "-x"}, Action::refuse,
       "velnor: unknown option '-x' (see velnor --help)\n", {}, {}},
      {"--mcp anywhere but first", {book, "--mcp"}, Action::refuse,
       "velnor: --mcp must be the first argument (see velnor --help)\n", {}, {}},
      {"an option's =value form is no option of ours", {"--help=all"}, Action::refuse,
       "velnor: unknown option '--help=all' (see velnor --help)\n", {}, {}},
      {"a file and a missing one", {gone, book}, Action::run, "", {book},
       {"velnor: no such file: '" + gone + "'\n"}},
      {"after --, a name with a hyphen is a file", {"--", dashed, "--help"}, Action::run, "", {dashed},
       {"velnor: no such file: '--help'\n"}},
      {"the test switch is no file", {"--automation", book}, Action::run, "", {book}, {}, true},
  };
  for (const Case& c : cases) {
    // Adds the case's name to each failure inside the loop.
    SCOPED_TRACE(c.name);
    // The version is passed in, so the expected "Velnor 0.3.3" depends on this argument alone.
    const CommandLine line = read_command_line(c.args, "0.3.3");
    EXPECT_EQ(line.action, c.action);
    // Compares only as many characters as the case gives, so the first line of the help is enough.
    EXPECT_EQ(line.said.substr(0, c.said.size()), c.said);
    // A refusal is compared whole: nothing may follow its one line.
    if (c.action == Action::refuse) {
      EXPECT_EQ(line.said, c.said) << "one line";
    }
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.missing, c.missing);
    EXPECT_EQ(line.automation, c.automation);
  }
}

TEST(CommandLine, TheUsageNamesFilesAndTheBridgeButNotTheTestSwitch) {
  const std::string usage = usage_text();
  for (const char* shown : {"FILE", "--mcp", "--help", "--version"}) EXPECT_NE(usage.find(shown), std::string::npos) << shown;
  // Searched without the hyphens, so any mention of the word in lower case fails.
  EXPECT_EQ(usage.find("automation"), std::string::npos);
}

}  // namespace
}  // namespace velnor
