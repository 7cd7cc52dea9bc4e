// A guard for JSON from outside: the reader copes with any nesting, but writing a
// value back out recurses once per level, so a message nested a million levels deep
// would end the process. Messages are measured before they are read.
#pragma once

#include <cstddef>
#include <string_view>

namespace velnor {

// More than any tool's arguments need, far less than the stack allows.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when the arrays and objects of `text` nest deeper than `limit` (brackets inside
// strings do not count). Says nothing about whether the text is JSON.
inline bool json_nested_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace velnor
