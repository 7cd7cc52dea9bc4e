/*
 * Turns three kinds of text into findings about who may depend on whom: a README table, the quoted
 * includes of sources, and CMake files. `read_table` collects the rows, and records what it cannot
 * read as faults instead of stopping; `include_fault` then looks up both ends of an include with
 * `row_of`. `read_cmake` gives the links of one file, and `library_links` needs the graphs of all
 * files at once, since a library may be added in another file than the one linking it. Table and
 * links both end as `Edge` lists, so `circles` and `describe` serve either.
 */
#include "layers/layer_rules.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace velnor::layers {

namespace {

// The pieces are views into `text`, so the caller's text must outlive them. Piece i is line i + 1,
// which the callers rely on for line numbers; empty lines are kept for that reason.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // With `<=`, text that ends in a newline yields one last empty line, and empty text yields one
  // empty line. After the last piece `start` is size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The cells of a table line "| a | b | c |".
std::vector<std::string> cells_of(std::string_view line) {
  std::vector<std::string> cells;
  std::string current;
  // Starts behind the leading bar, so no empty cell comes before the first one. Every later bar
  // closes a cell.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(trim(current));
      current.clear();
    } else {
      current += line[i];
    }
  }
  // Keeps the last cell of a row written without its closing bar. After a closing bar only blanks,
  // or the \r of a CRLF file, remain, and these trim to nothing.
  if (!trim(current).empty()) cells.push_back(trim(current));
  return cells;
}

std::vector<std::string> backticked(std::string_view cell) {
  std::vector<std::string> out;
  // Ticks are taken in pairs: "`files`, `backups`" gives files and backups. A last tick without a
  // partner ends the search and adds nothing.
  for (std::size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
    std::size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(cell.substr(open + 1, close - open - 1));
    // Continues behind the closing tick; from the closing tick itself, the ", " between two names
    // would be read as a name.
    open = close + 1;
  }
  return out;
}

// "src/backups/commands.*" → "backups/commands"; "src/lib" → "lib".
std::optional<std::string> row_name(std::string_view cell) {
  auto names = backticked(cell);
  if (names.size() != 1 || names[0].rfind("src/", 0) != 0) return std::nullopt;
  std::string name = names[0].substr(4);
  if (name.size() > 2 && name.compare(name.size() - 2, 2, ".*") == 0) name.resize(name.size() - 2);
  // One slash at most: "a" and "a/b" are names, while "a/b/c" has two slashes and is refused.
  if (name.empty() || name.back() == '/' || std::count(name.begin(), name.end(), '/') > 1) return std::nullopt;
  return name;
}

}  // namespace

Table read_table(std::string_view readme, std::string_view readme_name) {
  Table table;
  auto lines = lines_of(readme);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Headings, the separator line and prose fail this test and are passed over without a fault.
    if (line.rfind("| `src/", 0) != 0) continue;
    std::string where = std::string(readme_name) + ":" + std::to_string(i + 1);
    auto cells = cells_of(line);
    auto name = cells.empty() ? std::nullopt : row_name(cells.front());
    // The second cell is required because a row with a single cell would have its name read as its
    // list too.
    if (cells.size() < 2 || !name) {
      table.faults.push_back(where + ": a row names one `src/<area>` or `src/<area>/<stem>.*` in its first cell");
      continue;
    }
    Row row{backticked(cells.back()), where};
    // Names in backticks win; the two phrases are looked at only when the cell has none.
    if (row.may.empty()) {
      if (cells.back() == "every area") {
        row.may = {"*"};
      } else if (cells.back() != "nothing") {
        table.faults.push_back(where + ": the last cell lists rows in backticks, or says \"nothing\" or \"every area\"");
        // The row is left out of the table, so a row that names it gets a fault of its own below.
        continue;
      }
    }
    // `emplace` leaves the first row in place, so a repeated name is reported and its list has no
    // effect.
    if (!table.rows.emplace(*name, std::move(row)).second) {
      table.faults.push_back(where + ": a second row for src/" + *name);
    }
  }
  // Runs after all rows are read, because a row may name one that stands further down the table.
  for (const auto& [name, row] : table.rows) {
    for (const auto& may : row.may) {
      if (may != "*" && !table.rows.contains(may)) {
        table.faults.push_back(row.where + ": src/" + name + " may include `" + may + "`, which has no row");
      }
    }
  }
  return table;
}

std::string row_of(const Table& table, std::string_view path) {
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {};
  std::string area(path.substr(0, slash));
  std::string_view rest = path.substr(slash + 1);
  // Only a file directly in its area can have a stem row; "backups/x/commands.cpp" goes straight
  // to "backups". The stem ends at the first dot, so "commands.hpp" and "commands.cpp" share the
  // row "backups/commands".
  if (rest.find('/') == std::string_view::npos) {
    std::string stem = area + "/" + std::string(rest.substr(0, rest.find('.')));
    if (table.rows.contains(stem)) return stem;
  }
  return table.rows.contains(area) ? area : std::string();
}

std::vector<Include> includes_of(std::string_view file, std::string_view text) {
  // The match must begin at the line start, so an include behind `//` is not found. Static, so
  // that the pattern is compiled once and not for each file.
  static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  auto lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_search(lines[i].begin(), lines[i].end(), match, quoted)) {
      out.push_back({std::string(file), static_cast<int>(i + 1), match[1].str()});
    }
  }
  return out;
}

std::optional<std::string> include_fault(const Table& table, const Include& include) {
  std::string at = "src/" + include.file + ":" + std::to_string(include.line) + ": includes \"" +
                   include.target + "\"";
  // A name without a folder is the including file's neighbour.
  if (include.target.find('/') == std::string::npos) return std::nullopt;
  std::string from = row_of(table, include.file);
  if (from.empty()) {
    return at + ", but src/" + include.file.substr(0, include.file.find('/')) + " has no row in the layout table";
  }
  std::string to = row_of(table, include.target);
  if (to.empty()) {
    return at + ", but src/" + include.target.substr(0, include.target.find('/')) + " has no row in the layout table";
  }
  // Files of one row may include each other without the row naming itself. A stem row and its area
  // are two rows, though: "backups/rotation.cpp" needs permission for "backups/commands.hpp".
  if (from == to) return std::nullopt;
  // `at` cannot throw here, since `row_of` returns either a key of the table or an empty string,
  // and empty was handled above.
  const Row& row = table.rows.at(from);
  if (std::find(row.may.begin(), row.may.end(), "*") != row.may.end()) return std::nullopt;
  if (std::find(row.may.begin(), row.may.end(), to) != row.may.end()) return std::nullopt;
  std::string allowed;
  for (const auto& may : row.may) allowed += (allowed.empty() ? "" : ", ") + may;
  return at + ", but src/" + from + " may include " + (allowed.empty() ? "nothing" : "only " + allowed) +
         " (" + row.where + ")";
}

namespace {

// The text with its comments blanked out (newlines kept, so positions keep their lines).
std::string without_comments(std::string_view text) {
  // Works on a copy of the same length, so an offset in the result is the same offset in the
  // original and `line_at` gives the true line.
  std::string out(text);
  bool quoted = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (quoted) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      // Strings are followed so that a `#` inside quotes does not blank the rest of its line.
      quoted = true;
    } else if (c == '#') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    }
  }
  return out;
}

int line_at(std::string_view text, std::size_t pos) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Each call of `command` in the text: the position of its first argument and the text of
// its arguments, up to the closing parenthesis.
std::vector<std::pair<std::size_t, std::string_view>> calls_of(std::string_view text, std::string_view command) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  for (std::size_t at = text.find(command); at != std::string_view::npos; at = text.find(command, at + 1)) {
    // The find is part of a longer name, as in "my_add_library". A name that goes on after the
    // command fails the check for the parenthesis below.
    if (at > 0 && word_char(text[at - 1])) continue;
    std::size_t open = at + command.size();
    while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
    if (open >= text.size() || text[open] != '(') continue;
    std::size_t close = text.find(')', open);
    // No closing parenthesis follows this point, so no later call could be complete either.
    if (close == std::string_view::npos) break;
    out.emplace_back(open + 1, text.substr(open + 1, close - open - 1));
  }
  return out;
}

// The words of an argument list with their offsets in it.
std::vector<std::pair<std::size_t, std::string_view>> words_of(std::string_view args) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  std::size_t i = 0;
  while (i < args.size()) {
    if (std::isspace(static_cast<unsigned char>(args[i]))) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < args.size() && !std::isspace(static_cast<unsigned char>(args[i]))) ++i;
    out.emplace_back(start, args.substr(start, i - start));
  }
  return out;
}

// Also sorts out what stands between the targets: PUBLIC lacks the prefix, and a name with "::"
// has characters that `word_char` refuses.
bool is_target_name(std::string_view word) {
  return word.rfind("velnor_", 0) == 0 && std::all_of(word.begin(), word.end(), word_char);
}

}  // namespace

CMakeGraph read_cmake(std::string_view file, std::string_view raw) {
  CMakeGraph graph;
  // The words below are views into this copy; what goes into the graph is copied out as strings.
  std::string text = without_comments(raw);
  for (const auto& [pos, args] : calls_of(text, "add_library")) {
    auto words = words_of(args);
    if (!words.empty() && is_target_name(words[0].second)) graph.libraries.emplace_back(words[0].second);
  }
  for (const auto& [pos, args] : calls_of(text, "target_link_libraries")) {
    auto words = words_of(args);
    if (words.empty() || !is_target_name(words[0].second)) continue;
    for (std::size_t w = 1; w < words.size(); ++w) {
      if (!is_target_name(words[w].second)) continue;
      // `pos` is where the arguments start and `first` the word's offset in them, so the line is
      // that of the linked word and not of the call's first line.
      graph.links.push_back({std::string(words[0].second), std::string(words[w].second),
                             std::string(file) + ":" + std::to_string(line_at(text, pos + words[w].first))});
    }
  }
  return graph;
}

std::vector<Edge> library_links(const std::vector<CMakeGraph>& files) {
  std::set<std::string> libraries;
  // All names are gathered before any link is judged, so the order of the files does not matter.
  for (const auto& f : files) libraries.insert(f.libraries.begin(), f.libraries.end());
  std::vector<Edge> out;
  for (const auto& f : files) {
    for (const auto& link : f.links) {
      if (libraries.contains(link.from) && libraries.contains(link.to)) out.push_back(link);
    }
  }
  return out;
}

std::vector<Edge> table_edges(const Table& table) {
  std::vector<Edge> out;
  for (const auto& [name, row] : table.rows) {
    for (const auto& may : row.may) {
      if (may != "*") {
        out.push_back({name, may, row.where});
        continue;
      }
      for (const auto& [other, unused] : table.rows) {
        // Without this check a "*" row would point to itself and be reported as a circle.
        if (other != name) out.push_back({name, other, row.where});
      }
    }
  }
  return out;
}

std::vector<std::vector<Edge>> circles(const std::vector<Edge>& edges) {
  // Holds pointers into `edges`, which stays unchanged for the whole call; the circles returned
  // are copies.
  std::map<std::string, std::vector<const Edge*>> out_of;
  for (const auto& e : edges) {
    out_of[e.from].push_back(&e);
    // Gives a node without outgoing edges its own entry, so `out_of` has every node as a key.
    out_of[e.to];
  }
  // Tarjan's strongly connected components.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> groups;
  int next = 0;
  // A `std::function`, so that the lambda can call itself. It recurses once per node along a path.
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    for (const Edge* e : out_of[v]) {
      if (!index.contains(e->to)) {
        visit(e->to);
        low[v] = std::min(low[v], low[e->to]);
      } else if (on_stack.contains(e->to)) {
        low[v] = std::min(low[v], index[e->to]);
      }
    }
    // Equality means `v` was the first node of its group to be reached, and the group is
    // everything from `v` to the top of the stack.
    if (low[v] != index[v]) return;
    std::vector<std::string> group;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      group.push_back(w);
    } while (w != v);
    groups.push_back(std::move(group));
  };
  for (const auto& [v, unused] : out_of) {
    if (!index.contains(v)) visit(v);
  }

  std::vector<std::vector<Edge>> found;
  for (auto& group : groups) {
    std::set<std::string> members(group.begin(), group.end());
    // The smallest name, so the circle starts at the same node whatever the order of the edges.
    const std::string start = *members.begin();
    // The shortest way from `start` back to itself inside the group.
    std::map<std::string, const Edge*> came_by;
    std::deque<std::string> queue{start};
    const Edge* closing = nullptr;
    while (!queue.empty() && !closing) {
      std::string v = queue.front();
      queue.pop_front();
      for (const Edge* e : out_of[v]) {
        if (!members.contains(e->to)) continue;
        // Tested before `came_by` is filled, so `start` never gets an entry there and the walk
        // back ends at it.
        if (e->to == start) {
          closing = e;
          break;
        }
        if (!came_by.contains(e->to)) {
          came_by[e->to] = e;
          queue.push_back(e->to);
        }
      }
    }
    if (!closing) continue;  // a lone node without an edge to itself
    std::vector<Edge> circle{*closing};
    // Walks from the end to the start: for a → b → c → a it collects c → a, b → c, a → b, which
    // the reverse puts in order. An edge from a node to itself skips the loop and is a circle of
    // one.
    for (std::string v = closing->from; v != start; v = came_by[v]->from) circle.push_back(*came_by[v]);
    std::reverse(circle.begin(), circle.end());
    found.push_back(std::move(circle));
  }
  return found;
}

std::string describe(const std::vector<Edge>& circle) {
  if (circle.empty()) return {};
  std::ostringstream out;
  out << circle.front().from;
  // Each edge starts where the one before ended, so only the targets are printed after the first
  // name.
  for (const auto& e : circle) out << " → " << e.to << " (" << e.where << ")";
  return out.str();
}

}  // namespace velnor::layers
