// Bytes as lowercase hexadecimal: ids, the install id, the assistant token, EPUB identifiers.
#pragma once

#include <string>
#include <string_view>

namespace velnor {

// Two lowercase hex digits per byte, in order; empty input gives empty text.
std::string lower_hex(std::string_view bytes);

}  // namespace velnor
