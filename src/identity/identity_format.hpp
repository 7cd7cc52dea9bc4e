// The text forms of an Identity: the file (two-space JSON) and the compact command
// result, and the reading of a file that may be damaged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "identity/identity.hpp"

namespace velnor {

// The file's text: keys id, mine, refused, names; two-space indentation, no final newline.
Result<std::string> identity_file_text(const Identity& identity);

// The four keys in file order, as a JSON value.
nlohmann::ordered_json identity_json(const Identity& identity);

// The record a file holds, or nothing when the text is damaged: not one JSON object,
// a required key missing, a value of the wrong type, a key given twice, text after the
// object, or bytes that are not UTF-8. The id is not checked here.
std::optional<Identity> parse_identity(std::string_view text);

// The record with the invariants restored: own id first in `mine`, only valid ids,
// no repeats, names trimmed and cut to 200 characters.
Identity tidy(const Identity& parsed);

// The first "id" string value found in damaged text, when it is a valid id.
std::optional<std::string> salvage_id(std::string_view text);

// A name as stored: Unicode white space trimmed at both ends, at most 200 characters.
std::string clean_name(std::string_view name);

}  // namespace velnor
