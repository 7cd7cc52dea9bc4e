// The one UTF-8 decoder of the core, below every layer that reads names and text.
#pragma once

#include <cstddef>
#include <string_view>

namespace velnor {

// Length of the valid UTF-8 sequence starting at text[at], with its code point in
// `cp`, or 0 where the bytes are not UTF-8: stray continuation bytes, cut sequences,
// overlong forms, surrogates and values past U+10FFFF. `at` is inside `text`.
std::size_t utf8_sequence_at(std::string_view text, std::size_t at, char32_t& cp);

// The same step for walking any bytes: a byte that is not UTF-8 reads as U+FFFD
// and takes one byte, so the walk always moves on.
std::size_t utf8_lossy_at(std::string_view text, std::size_t at, char32_t& cp);

bool valid_utf8(std::string_view bytes);

}  // namespace velnor
