// The layers of the core as rules a test can check: the README's table of what each
// area of src/ may include, the includes of a source file, the links between the
// libraries of the CMake files, and the circles among either.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::layers {

// A directed edge and where it is written ("src/x/CMakeLists.txt:12", "README.md:40").
struct Edge {
  std::string from;
  std::string to;
  std::string where;
};

// One row of the table: an area ("backups") or one file stem of it ("backups/commands",
// for commands.hpp and commands.cpp), and the rows it may include.
struct Row {
  std::vector<std::string> may;  // row names, or "*" for every row
  std::string where;
};

struct Table {
  std::map<std::string, Row> rows;
  std::vector<std::string> faults;  // rows the reader could not understand
};

// The rows of every table line that starts with "| `src/": its first cell names the row
// (`src/<area>` or `src/<area>/<stem>.*`), its last cell lists the rows it may include
// in backticks, or says "nothing" or "every area".
Table read_table(std::string_view readme, std::string_view readme_name = "README.md");

// The row a path under src/ belongs to ("backups/commands.cpp" → "backups/commands" when
// the table has that row, else "backups"); empty when the table has neither.
std::string row_of(const Table& table, std::string_view path);

struct Include {
  std::string file;  // under src/, as "library/library.cpp"
  int line = 0;
  std::string target;  // as written: "backups/clock.hpp"
};

// The quoted includes of one file's text (system includes are not the layers' business).
std::vector<Include> includes_of(std::string_view file, std::string_view text);

// Why an include breaks the table, naming file and line; nothing when it is allowed.
std::optional<std::string> include_fault(const Table& table, const Include& include);

// The library targets a CMake file adds and the links among `velnor_` targets it writes,
// each with its line. Comments are read as blanks; links of targets that are not
// libraries (test executables) are kept, and `library_links` drops them.
struct CMakeGraph {
  std::vector<std::string> libraries;
  std::vector<Edge> links;
};
CMakeGraph read_cmake(std::string_view file, std::string_view text);
std::vector<Edge> library_links(const std::vector<CMakeGraph>& files);

// The edges of the table: a row to each row it may include ("*" to every other row).
std::vector<Edge> table_edges(const Table& table);

// One circle from each group of nodes that reach each other, as its edges in order;
// none for a graph without circles.
std::vector<std::vector<Edge>> circles(const std::vector<Edge>& edges);

// "a → b (where) → a (where)".
std::string describe(const std::vector<Edge>& circle);

}  // namespace velnor::layers
