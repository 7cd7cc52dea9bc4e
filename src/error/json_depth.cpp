/*
 * Guards the JSON parser with a flat scan that counts brackets in one loop, without recursion, so
 * only text within the limit reaches nlohmann; a refusal by either step comes back as a Json
 * error.
 */
#include "error/json_depth.hpp"

namespace velnor {

std::string nested_too_deeply(std::string_view what) {
  return std::string(what) + " is nested too deeply";
}

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // With limit 2, [[ passes and a third [ answers at once.
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      // A stray closer at depth 0 is ignored, as the unsigned count would wrap past the limit.
      --depth;
    }
  }
  return false;
}

Result<nlohmann::json> read_json(std::string_view text, std::string_view what,
                                 std::size_t levels_above) {
  if (nests_deeper_than(text, kMaxJsonDepth + levels_above)) {
    return Error::json(nested_too_deeply(what));
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return Error::json(std::string(what) + ": " + reader_text(e));
  }
}

// nlohmann prefixes its texts with "[json.exception.<kind>.<n>] ".
std::string reader_text(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace velnor
