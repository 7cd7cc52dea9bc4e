// The core's layers: every area of src/ has its row in the README's layout table and
// its own README, every include between areas is one the table allows, and neither the
// table nor the libraries of the CMake files have a circle. A failure names file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "layers/layer_rules.hpp"

namespace velnor::layers {
namespace {

namespace fs = std::filesystem;

const char* const kTable = R"(Some words first.

| Folder | What it owns | May include |
|---|---|---|
| `src/error` | errors | nothing |
| `src/files` | writes | `error` |
| `src/library` | books | `files`, `backups` |
| `src/backups` | copies | `files` |
| `src/backups/commands.*` | its commands | `backups`, `library` |
| `src/app` | the top | every area |
)";

TEST(LayerRules, IncludesAreCheckedAgainstTheirRow) {
  Table table = read_table(kTable);
  // The message is evaluated only when the assertion fails, so `front()` is not called on an empty
  // list.
  ASSERT_TRUE(table.faults.empty()) << table.faults.front();
  struct Case {
    const char* file;
    const char* target;
    const char* fault;  // the end of the failure, or nullptr when allowed
  };
  // The files of `backups` fall under two rows: commands.cpp and commands.hpp use
  // `backups/commands`, which may reach the library, while backups.cpp and rotation.cpp use
  // `backups`, which may not. "near.hpp" has no folder and passes without a look at the table.
  const Case cases[] = {
      {"library/library.cpp", "backups/backups.hpp", nullptr},
      {"library/library.cpp", "files/atomic.hpp", nullptr},
      {"library/library.cpp", "library/index_file.hpp", nullptr},
      {"library/library.cpp", "near.hpp", nullptr},
      {"backups/commands.cpp", "library/library_state.hpp", nullptr},
      {"backups/commands.cpp", "backups/backups.hpp", nullptr},
      {"backups/commands.hpp", "backups/commands.hpp", nullptr},
      {"app/commands.cpp", "backups/commands.hpp", nullptr},
      {"app/run.cpp", "error/error.hpp", nullptr},
      // The model of an area may not reach what only its commands may.
      {"backups/backups.cpp", "library/library.hpp",
       "src/backups may include only files (README.md:8)"},
      // Nor its own commands, which sit above the library.
      {"backups/rotation.cpp", "backups/commands.hpp",
       "src/backups may include only files (README.md:8)"},
      {"library/library.cpp", "backups/commands.hpp",
       "src/library may include only files, backups (README.md:7)"},
      {"error/error.cpp", "files/atomic.hpp", "src/error may include nothing (README.md:5)"},
      {"files/atomic.cpp", "app/run.hpp", "src/files may include only error (README.md:6)"},
      {"files/atomic.cpp", "ghost/thing.hpp", "src/ghost has no row in the layout table"},
      {"ghost/thing.cpp", "error/error.hpp", "src/ghost has no row in the layout table"},
  };
  for (const auto& c : cases) {
    // 12 is a made-up line number; it only has to come back in the message as ":12:".
    auto fault = include_fault(table, {c.file, 12, c.target});
    if (!c.fault) {
      EXPECT_FALSE(fault) << *fault;
      continue;
    }
    ASSERT_TRUE(fault) << c.file << " → " << c.target;
    // `rfind` at position 0 tests for a prefix. Together with the check of the ending this pins
    // file, line, target and reason.
    EXPECT_EQ(fault->rfind(std::string("src/") + c.file + ":12: includes \"" + c.target + "\", but ", 0), 0u) << *fault;
    EXPECT_TRUE(fault->ends_with(c.fault)) << *fault;
  }
}

TEST(LayerRules, OnlyQuotedIncludesAreRead) {
  // Four lines, of which 1 has angle brackets and 2 is commented out. The remaining finds must
  // still be numbered 3 and 4, so skipped lines count.
  const char* text =
      "#include <vector>\n"
      "// #include \"app/run.hpp\"\n"
      "#include \"files/atomic.hpp\"\n"
      "  #  include   \"backups/clock.hpp\"  // why\n";
  auto found = includes_of("library/x.cpp", text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 3);
  EXPECT_EQ(found[0].target, "files/atomic.hpp");
  EXPECT_EQ(found[1].line, 4);
  EXPECT_EQ(found[1].target, "backups/clock.hpp");
}

TEST(LayerRules, TableRowsItCannotReadAreFaults) {
  struct Case {
    const char* line;
    const char* fault;
  };
  // Each text has one defect for one check in `read_table`: a name without a row, a last cell that
  // is neither list nor phrase, a first cell with too many slashes, and a repeated row.
  const Case cases[] = {
      {"| `src/a` | x | `error` |", "src/a may include `error`, which has no row"},
      {"| `src/a` | x | the floor |", "says \"nothing\" or \"every area\""},
      {"| `src/a/b/c` | x | nothing |", "names one `src/<area>`"},
      {"| `src/a` | x | nothing |\n| `src/a` | y | nothing |", "a second row for src/a"},
  };
  for (const auto& c : cases) {
    Table table = read_table(c.line);
    // Exactly one fault, so a defect must not set off a second message from a later check.
    ASSERT_EQ(table.faults.size(), 1u) << c.line;
    EXPECT_NE(table.faults[0].find(c.fault), std::string::npos) << table.faults[0];
    EXPECT_EQ(table.faults[0].rfind("README.md:", 0), 0u) << table.faults[0];
  }
}

TEST(LayerRules, ACircleInTheTableIsNamedWithItsRows) {
  // `src/d` points into the circle but nothing points back to it, so it forms a group of its own
  // and must not show up in the result.
  Table table = read_table(
      "| `src/a` | x | `b` |\n"
      "| `src/b` | x | `c` |\n"
      "| `src/c` | x | `a` |\n"
      "| `src/d` | x | `a` |\n");
  auto found = circles(table_edges(table));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(describe(found[0]), "a → b (README.md:1) → c (README.md:2) → a (README.md:3)");
  // `src/app` has an edge to every other row, yet no row names `app`, so even "every area" closes
  // no circle here.
  EXPECT_TRUE(circles(table_edges(read_table(kTable))).empty());
}

TEST(LayerRules, LibrariesAreReadAcrossLinesAndCommentsAndACircleNamesItsLines) {
  const char* area_a =
      "# target_link_libraries(velnor_a PUBLIC velnor_c) is only a comment\n"
      "add_library(velnor_a STATIC a.cpp)\n"
      "set(text \"# not a comment\")\n"
      "target_link_libraries(velnor_a PUBLIC velnor_deps\n"
      "  velnor_b PRIVATE PkgConfig::ZLIB)\n";
  // Neither test target ends up among the links: `b_tests` lacks the prefix and is not read at
  // all, while `velnor_b_tests` is read but has no `add_library`.
  const char* area_b =
      "add_library(velnor_b STATIC b.cpp)\n"
      "add_library(velnor_b_commands STATIC commands.cpp)\n"
      "target_link_libraries(velnor_b_commands PUBLIC velnor_b velnor_a)\n"
      "target_link_libraries(velnor_b PUBLIC velnor_b_commands)  # the fault\n"
      "target_link_libraries(b_tests PRIVATE velnor_b)\n"
      "target_link_libraries(velnor_b_tests PRIVATE velnor_b)\n";
  // `velnor_deps` is added only in the third file, yet the link to it in the first must count.
  auto links = library_links({read_cmake("src/a/CMakeLists.txt", area_a), read_cmake("src/b/CMakeLists.txt", area_b),
                              read_cmake("CMakeLists.txt", "add_library(velnor_deps INTERFACE)\n")});
  // In order: a → deps, a → b, b_commands → b, b_commands → a, b → b_commands.
  ASSERT_EQ(links.size(), 5u);
  auto found = circles(links);
  // `velnor_b` and `velnor_b_commands` also link each other directly, but they are in the same
  // group as `velnor_a`, and a group yields one circle, starting at its smallest name.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(describe(found[0]),
            "velnor_a → velnor_b (src/a/CMakeLists.txt:5) → velnor_b_commands (src/b/CMakeLists.txt:4) → "
            "velnor_a (src/b/CMakeLists.txt:3)");

  // Index 4 is b → b_commands, the last link read. Both circles run through it, so nothing is left
  // without it.
  links.erase(links.begin() + 4);  // the model no longer links its commands
  EXPECT_TRUE(circles(links).empty());
}

// The tree itself.

std::string read_text(const fs::path& path) {
  // A file that cannot be opened gives empty text and no error; the minimum counts in the tests
  // below keep such a run from passing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path kSource = VELNOR_SOURCE_DIR;

TEST(Layers, EveryAreaHasItsRowAndItsReadmeAndTheTableHasNoCircle) {
  Table table = read_table(read_text(kSource / "README.md"));
  // Does not stop the test, so one run shows every fault.
  for (const auto& fault : table.faults) ADD_FAILURE() << fault;
  for (const auto& entry : fs::directory_iterator(kSource / "src")) {
    if (!entry.is_directory()) continue;
    std::string area = entry.path().filename().string();
    // The area itself needs a row; a row for one of its file stems does not count.
    EXPECT_TRUE(table.rows.contains(area)) << "src/" << area << " has no row in the layout table of README.md";
    EXPECT_TRUE(fs::exists(entry.path() / "README.md")) << "src/" << area << " has no README.md";
  }
  // A row of one file stem names files that are there.
  for (const auto& [name, row] : table.rows) {
    if (name.find('/') == std::string::npos) continue;
    bool found = false;
    // One of the two files is enough, as a stem may be only a header or only a source.
    for (const char* ext : {".hpp", ".cpp"}) found = found || fs::exists(kSource / "src" / (name + ext));
    EXPECT_TRUE(found) << row.where << ": no src/" << name << ".hpp or .cpp";
  }
  for (const auto& circle : circles(table_edges(table))) ADD_FAILURE() << "the layout table has a circle: " << describe(circle);
}

TEST(Layers, EveryIncludeBetweenAreasIsAllowed) {
  Table table = read_table(read_text(kSource / "README.md"));
  std::size_t read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp")) continue;
    // Relative to src/ and with forward slashes on every platform, which is the form `row_of`
    // splits.
    std::string file = fs::relative(entry.path(), kSource / "src").generic_string();
    // The text read here is gone once the loop begins; each `Include` owns its strings, so that is
    // fine.
    for (const auto& include : includes_of(file, read_text(entry.path()))) {
      ++read;
      if (auto fault = include_fault(table, include)) ADD_FAILURE() << *fault;
    }
  }
  // Counts all quoted includes, allowed or not. Without a minimum, a walk that finds nothing would
  // pass.
  EXPECT_GT(read, 300u) << "the sources were not read";
}

TEST(Layers, TheLibrariesHaveNoCircle) {
  std::vector<CMakeGraph> files{read_cmake("CMakeLists.txt", read_text(kSource / "CMakeLists.txt"))};
  for (const auto& entry : fs::directory_iterator(kSource / "src")) {
    // For a plain file in src/ this path does not exist, so no check for a directory is needed.
    fs::path cmake = entry.path() / "CMakeLists.txt";
    if (fs::exists(cmake)) {
      files.push_back(read_cmake(fs::relative(cmake, kSource).generic_string(), read_text(cmake)));
    }
  }
  // Called once after the loop, because links between areas can be judged only when the libraries
  // of all files are known.
  auto links = library_links(files);
  EXPECT_GT(links.size(), 50u) << "the CMake files were not read";
  for (const auto& circle : circles(links)) ADD_FAILURE() << "the libraries link in a circle: " << describe(circle);
}

}  // namespace
}  // namespace velnor::layers
