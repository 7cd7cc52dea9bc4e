// What the import reads from a file's name: the stem that becomes the answer's name
// and the extension that, lower-cased, tells text from Markdown and names refusals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velnor::import {

// The final component of a name or path ("/" separates; empty and "." components are
// skipped; nothing when the last is "..").
std::optional<std::string_view> final_component(std::string_view name);

// The final component without its last extension ("Chapter.one.docx" gives
// "Chapter.one"; ".md" stays whole); empty when there is no final component.
std::string file_stem(std::string_view name);

// The text after the last dot of the final component, lower-cased by the Unicode
// rules; empty when there is none or when that dot begins the component.
std::string lower_extension(std::string_view name);

// Full Unicode lower-casing of UTF-8 text (root locale rules, final sigma included).
std::string unicode_lower(std::string_view text);

}  // namespace velnor::import
