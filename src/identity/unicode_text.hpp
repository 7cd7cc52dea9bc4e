// The little Unicode the identity store needs: UTF-8 validity, White_Space trimming
// and cutting a text after a number of scalar values.
#pragma once

#include <cstddef>
#include <string_view>

namespace velnor {

bool is_utf8(std::string_view bytes);

// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Leading and trailing White_Space removed (bytes that are not UTF-8 are kept as they are).
std::string_view trim_unicode_space(std::string_view text);

// The text up to its first `count` scalar values.
std::string_view first_scalars(std::string_view text, std::size_t count);

// Byte length of the code point starting at text[0] (1 for a byte that is not UTF-8),
// with the decoded value, U+FFFD for such a byte.
std::size_t decode_utf8(std::string_view text, char32_t& cp);

}  // namespace velnor
