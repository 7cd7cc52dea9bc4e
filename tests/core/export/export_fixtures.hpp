// Small export models for the writers' tests.
#pragma once

#include <string>
#include <vector>

#include "export/model.hpp"
#include "export/package.hpp"

namespace velnor::exports::test {

// Builds export models with fixed book details and one-run blocks, and reads entries back out of a
// finished package. Lookups that fail return a marker text instead of throwing, so the caller's
// comparison fails and shows what was absent.
inline ExportModel model(Style style, std::vector<Block> content = {}, bool title_page = false) {
  ExportModel m;
  m.title = "Nuit";
  m.author = "Ana Lima";
  m.surname = "Lima";
  m.language = "en";
  m.words = 1234;
  m.settings.style = style;
  m.settings.title_page = title_page;
  m.content = std::move(content);
  return m;
}

// Without a depth the field stays empty, leaving the level to the role.
inline Block heading(Role role, std::string label, std::string title = "",
                     std::optional<std::uint32_t> depth = std::nullopt) {
  return Heading{role, depth, std::move(label), std::move(title)};
}
inline Block para(std::string text) { return Paragraph{{Run{std::move(text)}}}; }
// The text carries no dash; the writers add it.
inline Block line(std::string text) { return Dialogue{{Run{std::move(text)}}}; }

// The reference points into the package, which must outlive it.
inline const std::string& part(const Package& package, const std::string& name) {
  for (const auto& e : package) {
    if (e.name == name) return e.data;
  }
  // Static, so the returned reference stays valid after the call.
  static const std::string none = "<missing>";
  return none;
}

inline std::vector<std::string> names(const Package& package) {
  std::vector<std::string> out;
  for (const auto& e : package) out.push_back(e.name);
  return out;
}

// The text between the first `from` and the next `to` after it (both excluded).
inline std::string between(const std::string& text, const std::string& from, const std::string& to) {
  auto a = text.find(from);
  if (a == std::string::npos) return "<no " + from + ">";
  a += from.size();
  // Searching after the start marker ignores earlier end markers.
  auto b = text.find(to, a);
  if (b == std::string::npos) return "<no " + to + ">";
  return text.substr(a, b - a);
}

}  // namespace velnor::exports::test
