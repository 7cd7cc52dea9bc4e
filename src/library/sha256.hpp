// The SHA-256 of some bytes, as the page's `crypto.subtle.digest` gives it: it names
// the snapshot a page opened, so a later write is checked against the book's file.
#pragma once

#include <string>
#include <string_view>

namespace velnor {

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace velnor
