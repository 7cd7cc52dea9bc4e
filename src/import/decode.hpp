// Turning the bytes of a plain-text manuscript into UTF-8 text: the two UTF-16 byte
// orders, UTF-8 with or without its mark, and windows-1252 for everything else.
#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "files/utf8.hpp"

namespace velnor::import {

// UTF-16 code units to UTF-8 (files/utf8.hpp).
using files::decode_utf16;

// Every byte through the WHATWG windows-1252 table: 80–9F by the table (its five
// unassigned bytes become the C1 control of the same value), every other byte the
// code point of the same value.
std::string decode_windows_1252(std::string_view bytes);

// CR LF and lone CR both become LF, in one pass and in place (CR CR LF gives two LF).
void normalise_line_ends(std::string& text);

// The text of a file that sniffing took for text: a UTF-16 mark decides the byte
// order; without one a NUL byte anywhere refuses `Unsupported`; a UTF-8 mark is
// dropped and the rest is UTF-8 when it is valid, else windows-1252 as a whole. Line
// ends come out as LF. A text longer than `max_text` bytes refuses `TooLarge`.
Result<std::string> decode_text(std::string_view bytes, std::size_t max_text);

}  // namespace velnor::import
