// The little Unicode the identity store needs beyond error/utf8.hpp: White_Space
// trimming, cutting a text after a number of scalar values, and the characters that
// are never shown as themselves (controls and format characters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velnor {

// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Leading and trailing White_Space removed (bytes that are not UTF-8 are kept as they are).
std::string_view trim_unicode_space(std::string_view text);

// The text up to its first `count` scalar values.
std::string_view first_scalars(std::string_view text, std::size_t count);

// True for the code points of the general categories Cc (controls) and Cf (format
// characters: the bidirectional embeddings, overrides and isolates among them).
bool is_control_or_format(char32_t cp);

// The text without its controls and format characters, so that a name from outside
// cannot turn the text around it or hide in it (bytes that are not UTF-8 are kept).
std::string without_control_or_format(std::string_view text);

}  // namespace velnor
