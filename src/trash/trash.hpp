// The trash: a trashed book is its file "<id>.velnor" and its record "<id>.json" in the
// trash folder. Books come back with `restore`, and go for good when purged: by
// emptying the trash, or 30 days after trashing at the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "backups/clock.hpp"
#include "data/data_dirs.hpp"
#include "error/error.hpp"
#include "library/library.hpp"
#include "library/library_state.hpp"
#include "trash/record.hpp"

namespace velnor::trash {

namespace fs = std::filesystem;

fs::path book_path(const fs::path& trash_dir, std::string_view id);
fs::path record_path(const fs::path& trash_dir, std::string_view id);

// Moves the book file into the trash with its record, then takes the entry out of the
// library; a failure at any step leaves the book where it was, listed. A book whose id
// already has a file in the trash is refused rather than replacing that file.
Status trash_book(Library& library, const DataDirs& dirs, std::string_view id, std::uint64_t now);

// Every book of the trash, in folder order: each regular file "<id>.velnor" whose name
// holds a valid id, with its record's facts when the record can be read and names that
// id, else with its own manifest's (a book neither can describe is not listed). A
// record whose book file is gone is not listed and stays.
std::vector<Trashed> trashed(const DataDirs& dirs);

std::vector<TrashEntry> list(const DataDirs& dirs, std::uint64_t now);

// Where a restored book goes: its original path when that is free and its folder still
// exists, else a free name from its title in the library folder.
fs::path restore_target(const Record& record, const fs::path& library_root);

// Moves the book back and adds it to the library: to where its record says it came from,
// or, without a record that can be read, under a free name from its title in the library
// folder. When the library cannot take it the file goes back into the trash and keeps
// its record.
Result<Entry> restore(Library& library, const DataDirs& dirs, std::string_view id);

// Deletes the trashed book, its crash journal, its backups and its record, with the
// library locked. The journal and backups stay when the library lists a book with the
// same id: they are that book's.
Status purge_one(const DataDirs& dirs, std::string_view id, LibraryState& library);

// Purges every book the trash lists; stops at the first failure. Returns the number purged.
Result<std::size_t> empty(const DataDirs& dirs, LibraryState& library);

// Purges the books trashed 30 days before `now` or earlier; goes on past failures and
// returns the first one, else the count. A book whose record cannot be read or dated is
// never purged: it stays, with one line on standard error saying why.
Result<std::size_t> purge_expired(const DataDirs& dirs, std::uint64_t now, LibraryState& library);

// The purge at start, reporting on standard error only.
void purge_at_start(const DataDirs& dirs, LibraryState& library, const Clock& clock = system_seconds);

}  // namespace velnor::trash
