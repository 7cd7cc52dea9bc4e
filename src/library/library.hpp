// The core's list of the writer's books: every book file of the library folder and
// every book file opened from elsewhere (listed by its path), mirrored in
// library.json. Callers hold LibraryState around every call once it is registered.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backups/clock.hpp"
#include "error/error.hpp"
#include "library/peek_cache.hpp"
#include "velnor/archive.hpp"
#include "velnor/manifest.hpp"

namespace velnor {

// One book as the library lists it.
struct Entry {
  std::string id;
  std::filesystem::path path;
  Manifest manifest;
  bool missing = false;  // the last scan did not find this book at `path`
  bool too_new = false;  // manifest format 2 or more

  bool operator==(const Entry& other) const = default;
};

// {"id","path","manifest","missing","tooNew"} in this order. Json for a path that is
// not valid UTF-8 ("path contains invalid UTF-8 characters").
Result<nlohmann::ordered_json> entry_to_json(const Entry& entry);
// Several entries as one array (library_list, library_take_opened).
Result<nlohmann::ordered_json> entries_to_json(const std::vector<Entry>& entries);

// The `updatedAt` of a duplicate made at `now` of a book last updated at `source`:
// `now`, unless the source's text sorts after it. Books are listed newest first by that
// text, so a copy is never listed below its original.
std::string copy_updated_at(std::string_view source, std::string_view now);

class Library {
 public:
  // Creates the library folder, reads the index (an unreadable one, or a folder or a
  // link in its place, reads as empty and is moved aside as "library.json.bad-<seconds>"
  // when it can be, so nothing in it is lost), scans. The index's manifests stand for
  // the book files whose stamps did not change since it was written; `clock` dates the
  // scans' readings (see FileStamp::settled_before).
  static Result<Library> open(std::filesystem::path root, std::filesystem::path index_path,
                              Clock clock = system_seconds);

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& index_path() const { return index_path_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::optional<std::filesystem::path>& backups_dir() const { return backups_dir_; }
  // The backups folder kept for the carry-failure fallback; absent means no fallback.
  void set_backups_dir(std::optional<std::filesystem::path> dir) { backups_dir_ = std::move(dir); }

  // library.json from the entries, two-space indented, written atomically when it
  // differs from what was last written. A failure is logged once and the index is
  // written again at the next call; the entries in memory keep every change.
  Status save_index();
  // Scans the library folder (not its sub-folders), records every book found,
  // recomputes `missing` for every entry and saves the index. Fails only when the
  // folder cannot be listed; a folder that is gone lists no book, and an index that
  // cannot be written does not fail the scan. Book files whose names are not UTF-8
  // are left out, each named once on standard error.
  Status refresh();
  // Records one book file with its peeked manifest; returns a copy of its entry.
  Result<Entry> see(const std::filesystem::path& path, Manifest manifest);
  // `refresh`, telling whether the entries differ from those before it.
  Result<bool> refresh_changed();
  // TooNew when the book at `position` needs a newer reader.
  Status refuse_too_new(std::size_t position) const;
  // UnknownBook unless the entry's file still holds the entry's book.
  Status check_holds(const Entry& entry) const;

  // A new book; `extras` are written with it as a save writes them (its saved index).
  Result<Entry> create(const Manifest& manifest, std::string_view snapshot,
                       const std::vector<archive::NamedBytes>& extras = {});
  Result<Entry> save_with(const Manifest& manifest, std::string_view snapshot,
                          const std::vector<archive::NamedBytes>& extras);
  Result<Entry> rename(std::string_view id, std::string_view title);
  Result<Entry> duplicate(std::string_view id, std::string_view title, std::string_view now);
  Result<Entry> detach(std::string_view id);
  Result<std::filesystem::path> path_of(std::string_view id) const;
  Result<archive::Book> open_book(std::string_view id) const;
  Result<Entry> open_external(const std::filesystem::path& path);
  Result<std::string> read_entry(std::string_view id, std::string_view name) const;
  // Writes the index of the book's manuscript, when the file's snapshot is still the one
  // whose SHA-256 (lowercase hex) is `snapshot_sha256`: the manifest, the snapshot and
  // every other entry stay as they are, so the book is not changed for the library, and
  // no backup is made. False when the book was left alone: its file is gone, read-only,
  // or holds another snapshot now.
  Result<bool> write_index(std::string_view id, std::string_view snapshot_sha256, std::string_view index);
  Result<std::vector<std::string>> entry_names(
      std::string_view id, archive::EntryKind kind = archive::EntryKind::Journals) const;

 private:
  Library(std::filesystem::path root, std::filesystem::path index_path, std::vector<Entry> entries, Clock clock)
      : root_(std::move(root)),
        index_path_(std::move(index_path)),
        entries_(std::move(entries)),
        peeked_(std::move(clock)) {}

  // The ids of the entries during a scan.
  struct KnownIds;
  // `see` for a book file found by a scan; returns the id the file now holds. `known`
  // holds every entry's id and is kept up to date.
  std::string see_found(const std::filesystem::path& path, Manifest manifest, KnownIds& known);
  // The stamps the index keeps beside the entries: those under which each entry's file
  // answered the entry's manifest, once settled.
  std::vector<std::optional<FileStamp>> settled_files() const;

  std::optional<std::size_t> position_of(std::string_view id) const;
  Result<std::size_t> find(std::string_view id) const;
  Status write_with_fallback(const std::string& id, const std::filesystem::path& path,
                             const std::function<Status(bool lenient)>& write);
  Result<Entry> append_reissued(const std::filesystem::path& path);
  // Makes the library folder again, with a line on standard error, when a book of it is
  // about to be written and the folder was deleted while the application ran.
  Status remake_library_folder(const std::filesystem::path& book);

  // A book file of the folder whose name is not UTF-8, renamed after its title; nothing
  // (and one line on standard error) when it cannot be.
  std::optional<std::filesystem::path> rename_misnamed(const std::filesystem::path& path);

  std::filesystem::path root_;
  std::filesystem::path index_path_;
  std::vector<Entry> entries_;
  std::optional<std::filesystem::path> backups_dir_;
  // What library.json last held as this run wrote or read it, none when unknown.
  std::optional<std::vector<Entry>> written_entries_;
  std::vector<std::optional<FileStamp>> written_files_;
  bool index_failing_ = false;  // the last write of the index failed
  std::set<std::string> unlisted_names_;  // book files left out for their names, reported
  PeekCache peeked_;                      // the manifests the scans read, by file
};

}  // namespace velnor
