/*
 * Converts between an Identity and the JSON text of its file. parse_identity checks the structure
 * strictly and gives nothing for a damaged file, while salvage_id can still search such text for
 * the id alone. What parses is not yet in order: tidy drops invalid ids and duplicates, puts the
 * own id first in `mine` and cleans the names. identity_json fixes the key order for the file text
 * and for callers wanting JSON.
 */
#include "identity/identity_format.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

#include "error/json_depth.hpp"
#include "error/utf8.hpp"
#include "identity/unicode_text.hpp"

namespace velnor {

namespace {

constexpr std::size_t kMaxNameChars = 200;

bool known_key(std::string_view key) {
  return key == "id" || key == "mine" || key == "refused" || key == "names";
}

// Thrown from the reader's callback to stop at the first level too deep.
struct TooDeep {};

using Ordered = nlohmann::ordered_json;

// Appends as it goes, so after a false return `out` may hold the first items; the caller must
// discard it.
bool read_string_list(const nlohmann::json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

nlohmann::ordered_json identity_json(const Identity& identity) {
  Ordered names = Ordered::object();
  for (const auto& [id, name] : identity.names) names[id] = name;  // std::map: byte order
  Ordered out = Ordered::object();
  out["id"] = identity.id;
  out["mine"] = identity.mine;
  out["refused"] = identity.refused;
  out["names"] = std::move(names);
  return out;
}

Result<std::string> identity_file_text(const Identity& identity) {
  try {
    // dump throws when a string is not valid UTF-8, which becomes a Json error here.
    return identity_json(identity).dump(2);
  } catch (const std::exception& e) {
    return Error::json(e.what());
  }
}

std::optional<Identity> parse_identity(std::string_view text) {
  if (!valid_utf8(text)) return std::nullopt;
  // The reader keeps the last of two equal keys; a file that repeats one is damaged.
  // Only the four keys of ours are checked: the value of any other key is skipped
  // unread (however deep it nests), as another program's addition to the file.
  std::vector<std::set<std::string>> seen;
  bool repeated = false;
  // True from an unknown top-level key until the next top-level key. In {"x": {"a": 1, "a": 2},
  // "id": "k"}, "x" sets it, the repeated "a" goes unnoticed and "id" clears it.
  bool skipping = false;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(
        text.begin(), text.end(),
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          using E = nlohmann::json::parse_event_t;
          if (event == E::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            // Comes before the test for known keys, so an unknown top-level key given twice also
            // counts as repeated.
            if (!seen.empty() && !seen.back().insert(key).second) repeated = true;
            skipping = !known_key(key);
            // Returning false for a key makes the parser drop its value from the document.
            return !skipping;
          }
          if (skipping && depth >= 1) return true;
          // The outermost value starts at depth 0, so kMaxJsonDepth nested levels pass and the
          // next one throws. Returning false would only discard the value and let parsing go on.
          if ((event == E::object_start || event == E::array_start) &&
              static_cast<std::size_t>(depth) >= kMaxJsonDepth) {
            throw TooDeep{};
          }
          if (event == E::object_start) {
            // One set of keys per open object: the same key may appear in different objects, but
            // not twice in one.
            seen.emplace_back();
          } else if (event == E::object_end) {
            if (!seen.empty()) seen.pop_back();
          } else if (event == E::key && !seen.empty()) {
            if (!seen.back().insert(parsed.get<std::string>()).second) repeated = true;
          }
          return true;
        });
  } catch (const TooDeep&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (repeated || !doc.is_object()) return std::nullopt;

  Identity out;
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_string()) return std::nullopt;
  out.id = id->get<std::string>();
  auto mine = doc.find("mine");
  // `id` and `mine` are required; `refused` and `names` may be missing and then stay empty, but a
  // wrong type in either still rejects the file.
  if (mine == doc.end() || !read_string_list(*mine, out.mine)) return std::nullopt;
  if (auto refused = doc.find("refused"); refused != doc.end()) {
    if (!read_string_list(*refused, out.refused)) return std::nullopt;
  }
  if (auto names = doc.find("names"); names != doc.end()) {
    if (!names->is_object()) return std::nullopt;
    for (const auto& [key, value] : names->items()) {
      if (!value.is_string()) return std::nullopt;
      out.names[key] = value.get<std::string>();
    }
  }
  return out;
}

// With 199 letters, a space and another letter, the cut at 200 leaves a trailing space, and the
// second trim gives 199 letters.
std::string clean_name(std::string_view name) {
  // Trimmed again after the cut, so that a stored name reads back unchanged.
  return std::string(trim_unicode_space(first_scalars(trim_unicode_space(name), kMaxNameChars)));
}

// The id itself is taken unchecked, so the caller must have validated it. With id "a", a `mine` of
// b, a, b becomes a, b. An id may stay in both `mine` and `refused`. Tidying a tidy record changes
// nothing.
Identity tidy(const Identity& parsed) {
  Identity out;
  out.id = parsed.id;
  out.mine.push_back(parsed.id);
  for (const auto& id : parsed.mine) {
    if (is_valid_install_id(id) && !contains(out.mine, id)) out.mine.push_back(id);
  }
  for (const auto& id : parsed.refused) {
    if (is_valid_install_id(id) && !contains(out.refused, id)) out.refused.push_back(id);
  }
  for (const auto& [id, name] : parsed.names) {
    if (is_valid_install_id(id)) out.names[id] = clean_name(name);
  }
  return out;
}

// A plain text search, so it also works on a file cut off midway: {"id" : "ab-1", "mine": [ gives
// ab-1. Only the first "id" in quotes is tried, wherever it stands.
std::optional<std::string> salvage_id(std::string_view text) {
  auto skip_space = [&](std::size_t i) {
    while (i < text.size()) {
      char32_t cp = 0;
      const std::size_t len = utf8_lossy_at(text, i, cp);
      if (!is_unicode_space(cp)) break;
      i += len;
    }
    return i;
  };
  std::size_t at = text.find("\"id\"");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = skip_space(at + 4);
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  i = skip_space(i + 1);
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  const std::size_t start = i + 1;
  // Escapes are not interpreted; a value containing a backslash fails the check below, which
  // admits only letters, digits and hyphens.
  const std::size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string candidate(text.substr(start, end - start));
  if (!is_valid_install_id(candidate)) return std::nullopt;
  return candidate;
}

}  // namespace velnor
