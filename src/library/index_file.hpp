// library.json: {"version": 1, "books": [entries]}, two-space indented on disk. An
// entry may also hold "file", the stamp of the book file its manifest was read from
// ({"device", "inode", "size", "modified": [s, ns], "changed": [s, ns]}): the next run
// takes the manifest from the index while the file's stamp stays the same.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "library/file_stamp.hpp"
#include "library/library.hpp"

namespace velnor::index_file {

// The entries and, beside each, the stamp of its file when the index holds one.
struct Index {
  std::vector<Entry> entries;
  std::vector<std::optional<FileStamp>> files;
  bool operator==(const Index&) const = default;
};

// The entries of an index text; Json, saying why, when the text is not a valid index
// of version 1 (any required key missing, a wrong type, trailing text, nesting too deep).
// A "file" that is not a stamp is left out: the book is read again.
Result<Index> parse(std::string_view text);

// The index text of the entries, each with its stamp when it has one. Json for a path
// that is not valid UTF-8.
Result<std::string> serialise(const Index& index);

// Moves an index that could not be read out of the way, as "<name>.bad-<seconds>"
// (then "-2", "-3"… when taken), so the entries it held can still be recovered.
// Returns the new path.
Result<std::filesystem::path> move_aside(const std::filesystem::path& index_path,
                                         std::uint64_t seconds);

}  // namespace velnor::index_file
