// ASCII case rules for the names the core compares without case: ids, header names,
// schemes, media types, language tags. Bytes outside A–Z are left as they are, so a
// UTF-8 name is never changed by them.
#pragma once

#include <string>
#include <string_view>

namespace velnor {

// 'A'–'Z' as 'a'–'z'; every other byte unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with 'A'–'Z' lowered.
std::string ascii_lower(std::string_view text);

// Equal once 'A'–'Z' are lowered on both sides.
bool same_ascii_case(std::string_view a, std::string_view b);

}  // namespace velnor
