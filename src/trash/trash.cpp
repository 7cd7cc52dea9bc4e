#include "trash/trash.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "backups/backups.hpp"
#include "files/atomic.hpp"
#include "error/quote.hpp"
#include "files/check_id.hpp"
#include "files/regular.hpp"
#include "journal/journal.hpp"
#include "trash/time.hpp"
#include "velnor/archive.hpp"
#include "velnor/file_names.hpp"

namespace velnor::trash {
namespace {

// Far above any record the trash writes; keeps a stray file from filling memory.
constexpr std::uintmax_t kMaxRecordBytes = 64ull << 20;

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

Status remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Error::io(ec);
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  auto read = files::read_regular(path, kMaxRecordBytes);
  if (!read) return std::move(read).error();
  if (!read->has_value()) return Error::io_errno(ENOENT);
  return std::move(**read);
}

Result<Record> read_record(const fs::path& trash_dir, std::string_view id) {
  auto bytes = read_file(record_path(trash_dir, id));
  if (!bytes) return std::move(bytes).error();
  auto record = parse_record(*bytes);
  if (record && record->id != id) {
    return Error::json("the record names another book, " + velnor::quoted(record->id));
  }
  return record;
}

// A trashed book with the record that describes it, if one can be read.
struct Found {
  Trashed shown;
  std::optional<Record> record;
};

// What the trash knows of the book "<id>.velnor": its record's facts, else its own
// manifest's; nothing when neither can be read.
std::optional<Found> describe(const fs::path& trash_dir, const std::string& id) {
  Found found;
  found.shown.id = id;
  auto record = read_record(trash_dir, id);
  if (record) {
    found.shown.title = record->title;
    found.shown.manifest = record->manifest;
    found.shown.trashed_at = record->trashed_at;
    found.shown.since = time::parse(record->trashed_at);
    if (!found.shown.since) {
      found.shown.trouble = "its time of trashing cannot be read: " + velnor::quoted(record->trashed_at);
    }
    found.record = std::move(record).value();
    return found;
  }
  auto manifest = archive::peek_manifest(book_path(trash_dir, id));
  if (!manifest) return std::nullopt;
  found.shown.title = manifest->title;
  found.shown.manifest = std::move(manifest).value();
  found.shown.trouble = "its record cannot be read: " + record.error().message();
  return found;
}

// A move that failed may still have left a complete copy at the target while the
// source stayed: that copy is taken away so the book is in one place only.
void undo_partial_move(const fs::path& source, const fs::path& target) {
  if (exists_at(source)) remove_quietly(target);
}

// The file a book path names: the path itself, or the file its symbolic links lead to.
Result<fs::path> linked_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path file = fs::canonical(path, ec);
  if (ec) return Error::io(ec);
  return file;
}

bool listed(Library& library, std::string_view id) {
  for (const Entry& e : library.entries()) {
    if (e.id == id) return true;
  }
  return false;
}

}  // namespace

fs::path book_path(const fs::path& trash_dir, std::string_view id) {
  return trash_dir / (std::string(id) + ".velnor");
}

fs::path record_path(const fs::path& trash_dir, std::string_view id) {
  return trash_dir / (std::string(id) + ".json");
}

Status trash_book(Library& library, const DataDirs& dirs, std::string_view id, std::uint64_t now) {
  VELNOR_TRY(files::check_id(id));
  auto path = library.path_of(id);
  if (!path) return std::move(path).error();
  auto manifest = archive::read_manifest(*path);
  if (!manifest) return std::move(manifest).error();
  if (manifest->id != id) return Error::unknown_book(std::string(id));

  VELNOR_TRY(files::make_folder(dirs.trash_dir));
  const fs::path trashed = book_path(dirs.trash_dir, id);
  const fs::path record_file = record_path(dirs.trash_dir, id);
  if (exists_at(trashed)) {
    return Error::bad_request("a book " + std::string(id) + " is already in the trash");
  }

  // The record first: a crash before the move leaves only a record without its book,
  // which is never listed, while the book stays in the library.
  Record record{std::string(id), manifest->title, path->string(), time::format(now), *manifest};
  auto bytes = record_to_bytes(record);
  if (!bytes) return std::move(bytes).error();
  VELNOR_TRY(files::write_bytes_atomically(record_file, *bytes));

  // A book listed through a symbolic link is the file the link names: that file goes
  // into the trash (a relative link moved there would name nothing), and the link
  // leaves the library folder with it.
  auto file = linked_file(*path);
  if (!file) {
    remove_quietly(record_file);
    return std::move(file).error();
  }
  Status moved = files::move_file(*file, trashed, files::Overwrite::MustBeNew);
  if (!moved) {
    if (exists_at(*file)) {
      remove_quietly(trashed);
      remove_quietly(record_file);
    }
    return moved;
  }

  // The entry leaves the library only once the book is safely in the trash.
  auto detached = library.detach(id);
  if (!detached) {
    if (files::move_file(trashed, *file, files::Overwrite::MustBeNew)) {
      remove_quietly(record_file);
    } else {
      undo_partial_move(trashed, *file);
    }
    return std::move(detached).error();
  }
  if (*file != *path) remove_quietly(*path);
  return {};
}

std::vector<Trashed> trashed(const DataDirs& dirs) {
  std::vector<Trashed> out;
  std::error_code ec;
  fs::directory_iterator it(dirs.trash_dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() != ".velnor") continue;
    const std::string id = file.stem().string();
    if (!files::check_id(id)) continue;
    std::error_code status_ec;
    if (!fs::is_regular_file(file, status_ec)) continue;
    if (auto found = describe(dirs.trash_dir, id)) out.push_back(std::move(found->shown));
  }
  return out;
}

std::vector<TrashEntry> list(const DataDirs& dirs, std::uint64_t now) {
  return trash_entries(trashed(dirs), now);
}

fs::path restore_target(const Record& record, const fs::path& library_root) {
  const fs::path original(record.original_path);
  if (!record.original_path.empty() && !exists_at(original)) {
    std::error_code ec;
    if (original.has_parent_path() && fs::is_directory(original.parent_path(), ec)) return original;
  }
  return free_path(library_root, record.title);
}

Result<Entry> restore(Library& library, const DataDirs& dirs, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  const fs::path trashed_file = book_path(dirs.trash_dir, id);
  if (!exists_at(trashed_file)) return Error::io_errno(ENOENT);
  // A pipe or a device in the place of the book is no book: it is neither moved nor read.
  std::error_code type_ec;
  const fs::file_status type = fs::status(trashed_file, type_ec);
  if (!type_ec && !fs::is_regular_file(type)) return files::not_regular(trashed_file);
  auto found = describe(dirs.trash_dir, std::string(id));
  if (!found) return Error::not_a_book("the trashed file is not a book and its record cannot be read");
  const fs::path target = found->record ? restore_target(*found->record, library.root())
                                        : free_path(library.root(), found->shown.title);

  Status moved = files::move_file(trashed_file, target, files::Overwrite::MustBeNew);
  if (!moved) {
    undo_partial_move(trashed_file, target);
    return moved.error();
  }
  auto entry = library.open_external(target);
  if (!entry) {
    // The book goes back where it was listed: the trash, with its record.
    if (!files::move_file(target, trashed_file, files::Overwrite::MustBeNew)) {
      undo_partial_move(target, trashed_file);
    }
    return std::move(entry).error();
  }
  remove_quietly(record_path(dirs.trash_dir, id));
  return entry;
}

Status purge_one(const DataDirs& dirs, std::string_view id, LibraryState& library) {
  VELNOR_TRY(files::check_id(id));
  // Held for the whole purge: no book of this id joins the library or the trash while
  // its files go, so a newly trashed book never loses its record to this purge.
  auto locked = library.lock();
  VELNOR_TRY(remove_file(book_path(dirs.trash_dir, id)));
  if (!listed(*locked, id)) {
    VELNOR_TRY(journal::remove(dirs.journal_dir, id));
    VELNOR_TRY(backups::remove(dirs.backups_dir, id));
  }
  return remove_file(record_path(dirs.trash_dir, id));
}

Result<std::size_t> empty(const DataDirs& dirs, LibraryState& library) {
  std::size_t purged = 0;
  for (const Trashed& t : trashed(dirs)) {
    VELNOR_TRY(purge_one(dirs, t.id, library));
    ++purged;
  }
  return purged;
}

Result<std::size_t> purge_expired(const DataDirs& dirs, std::uint64_t now, LibraryState& library) {
  std::size_t purged = 0;
  std::optional<Error> first_failure;
  for (const Trashed& t : trashed(dirs)) {
    if (!t.since) {
      // Never a deletion on a guess: without a time of its own the book stays.
      std::fprintf(stderr, "trash: the book %s stays in the trash: %s\n", t.id.c_str(), t.trouble.c_str());
      continue;
    }
    if (!expired(*t.since, now)) continue;
    Status done = purge_one(dirs, t.id, library);
    if (done) {
      ++purged;
    } else if (!first_failure) {
      first_failure = std::move(done).error();
    }
  }
  if (first_failure) return std::move(*first_failure);
  return purged;
}

void purge_at_start(const DataDirs& dirs, LibraryState& library, const Clock& clock) {
  auto purged = purge_expired(dirs, clock(), library);
  if (!purged) {
    std::fprintf(stderr, "trash: the purge failed: %s\n", purged.error().message().c_str());
  } else if (*purged > 0) {
    std::fprintf(stderr, "trash: %zu book(s) purged\n", *purged);
  }
}

}  // namespace velnor::trash
