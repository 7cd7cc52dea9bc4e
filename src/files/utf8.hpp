// Small UTF-8 helpers for names: validation, lossy decoding, encoding, over the
// decoder in error/utf8.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/utf8.hpp"

namespace velnor::files {

using velnor::valid_utf8;

// Code points; every invalid byte becomes U+FFFD.
std::u32string decode_utf8_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t cp);
// The bytes as text, invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// UTF-16 code units to UTF-8. An odd final byte is ignored; an unpaired surrogate
// becomes U+FFFD. NUL characters are kept.
std::string decode_utf16(std::string_view bytes, bool big_endian);

}  // namespace velnor::files
