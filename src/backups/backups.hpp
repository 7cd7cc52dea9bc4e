// Copies of every book file, one folder per book id under the backups folder: one at
// each opening (thinned out by the rotation), one before a format migration per old
// schema, and one whenever a save had to drop the entries it could not carry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backups/clock.hpp"
#include "error/error.hpp"

namespace velnor::backups {

namespace fs = std::filesystem;

// The backups folder of one book (the id is not checked here).
fs::path book_folder(const fs::path& dir, std::string_view id);

// The copy at opening: a plain byte copy named after the current second, created
// exclusively so two openings at once never share a file, then the rotation.
// Returns the path of the new copy.
Result<fs::path> backup(const fs::path& dir, std::string_view id, const fs::path& book,
                        const Clock& clock = system_seconds);

// The rotation of a book's opening copies at time `now`.
Status prune(const fs::path& book_dir, std::uint64_t now);

// The copy before the document moves past `schema`; only the first one per schema is kept.
Status keep_before_format(const fs::path& dir, std::string_view id, std::uint32_t schema,
                          const fs::path& book);

// The copy made before a save leaves out entries it could not carry. Returns its path.
Result<fs::path> keep_before_carry_failure(const fs::path& dir, std::string_view id,
                                           const fs::path& book,
                                           const Clock& clock = system_seconds);

// Deletes the book's whole backups folder; a missing folder is fine.
Status remove(const fs::path& dir, std::string_view id);

// Creates the book's folder when missing and shows it. Returns the folder.
Result<fs::path> reveal_folder(const fs::path& dir, std::string_view id,
                               const std::function<void(const fs::path&)>& open);

// What the book's opening does once the library is released: the copy, whose
// failure is only reported on standard error so the book still opens.
void keep_at_opening(const fs::path& dir, const std::string& id, const fs::path& book);

}  // namespace velnor::backups
