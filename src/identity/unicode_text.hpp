// The little Unicode the identity store needs beyond error/utf8.hpp: White_Space
// trimming and cutting a text after a number of scalar values.
#pragma once

#include <cstddef>
#include <string_view>

namespace velnor {

// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Leading and trailing White_Space removed (bytes that are not UTF-8 are kept as they are).
std::string_view trim_unicode_space(std::string_view text);

// The text up to its first `count` scalar values.
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace velnor
