// The crash journal of a book: every local change of an open book appended as one
// record ("<length u32 le><update bytes>"), synced at once, replayed on the next
// opening and trimmed after each save. One file per book: "<id>.journal".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace velnor::journal {

// "<dir>/<id>.journal"; the id must already have passed check_id.
std::filesystem::path journal_path(const std::filesystem::path& dir, std::string_view id);

// What a reading found: the whole records, oldest first, and, when the journal ended
// in damage long enough to hold text, the copy of it kept aside before the cut.
struct Read {
  std::vector<std::string> records;
  std::optional<std::filesystem::path> kept;
};

// The records. A missing file is an empty journal; anything but a regular file in its
// place is refused (Io) and left alone. A torn tail (bytes that do not form a whole
// record, or a run of zeros where a record's length belongs) is cut from the file
// before the records return; when it is a record's header or longer, the whole
// journal is first kept aside under the name `keep_aside` gives, so a damaged length
// in the middle never deletes the records after it. When that copy or the cut cannot
// be made, nothing is cut and the read fails. The file is read as far as its whole
// records go, never further, and only they are held in memory.
Result<Read> read(const std::filesystem::path& dir, std::string_view id);

// Adds one record and syncs it. When the write or the sync fails the file is cut back
// to its length before the append, so the next append never lands after a fragment.
Status append(const std::filesystem::path& dir, std::string_view id, std::string_view update);

// Drops the first `count` records (the whole file when it holds no more than that),
// rewriting the rest atomically.
Status trim(const std::filesystem::path& dir, std::string_view id, std::uint64_t count);

// Copies the book's journal, as it is, beside it as "<id>.kept-<UTC time>.journal" and
// answers the copy's path; the journal itself is left unchanged. Used when the page
// cannot read some of its records, before the trims that follow the next save drop them.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& dir, std::string_view id);

// Deletes the book's journal and the copies of it kept aside; a missing one is not a
// failure.
Status remove(const std::filesystem::path& dir, std::string_view id);

// One record: the 4-byte little-endian length, then the bytes.
std::string frame(std::string_view update);

}  // namespace velnor::journal
