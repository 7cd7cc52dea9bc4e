// library.json: {"version": 1, "books": [entries]}, two-space indented on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "library/library.hpp"

namespace velnor::index_file {

// The entries of an index text; Json, saying why, when the text is not a valid index
// of version 1 (any required key missing, a wrong type, trailing text, nesting too deep).
Result<std::vector<Entry>> parse(std::string_view text);

// The index text of the entries. Json for a path that is not valid UTF-8.
Result<std::string> serialise(const std::vector<Entry>& entries);

// Moves an index that could not be read out of the way, as "<name>.bad-<seconds>"
// (then "-2", "-3"… when taken), so the entries it held can still be recovered.
// Returns the new path.
Result<std::filesystem::path> move_aside(const std::filesystem::path& index_path,
                                         std::uint64_t seconds);

}  // namespace velnor::index_file
