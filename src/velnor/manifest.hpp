// The manifest of a book: three keys the core understands and every other key kept
// with its value. Written as "format", "id", "title", then the other keys in
// ascending byte order (members of nested objects likewise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace velnor {

// The longest title a book may have, in characters (Unicode scalar values). Checked
// when a manifest is read and when a title is given, so that no book is ever written
// that could not be read again.
inline constexpr std::size_t kMaxTitleChars = 4096;

// BadRequest "a book's title cannot be longer than 4096 characters" for a longer title.
Status check_title(std::string_view title);

struct Manifest {
  std::uint32_t format = 1;
  std::string id;
  std::string title;
  nlohmann::json rest = nlohmann::json::object();  // never holds format, id or title

  bool operator==(const Manifest& other) const = default;
};

// From JSON bytes (a file or a request body): one object; duplicate format/id/title,
// missing fields, wrong types, a title longer than kMaxTitleChars, trailing text and
// nesting beyond 128 levels fail with Json.
Result<Manifest> parse_manifest(std::string_view bytes);
// From a value already parsed (a member of the library index).
Result<Manifest> manifest_from_json(const nlohmann::json& value);

// The manifest as an ordered object, for embedding into other documents.
nlohmann::ordered_json manifest_to_json(const Manifest& manifest);
// "manifest.json": two-space indentation, no newline at the end. Json on failure.
Result<std::string> manifest_pretty(const Manifest& manifest);
// The same object on one line. Kept for the tests, whose fixtures and exact comparisons read
// plainest so; the application writes only the indented form.
Result<std::string> manifest_compact(const Manifest& manifest);

}  // namespace velnor
