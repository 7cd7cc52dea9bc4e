#include "library/library.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "backups/backups.hpp"
#include "backups/clock.hpp"
#include "error/ascii.hpp"
#include "error/quote.hpp"
#include "files/atomic.hpp"
#include "files/check_id.hpp"
#include "files/regular.hpp"
#include "files/utf8.hpp"
#include "library/index_file.hpp"
#include "library/sha256.hpp"
#include "velnor/file_names.hpp"
#include "velnor/id.hpp"

namespace velnor {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::uint32_t kKnownFormat = archive::kKnownFormat;
// Far above any index: one manifest of at most 8 MiB per book.
constexpr std::uint64_t kMaxIndexBytes = 1ull << 30;

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
         cp == 0x205f || cp == 0x3000;
}

// The title without White_Space at either end; bytes that are not UTF-8 stay.
std::string trim_title(std::string_view title) {
  std::u32string cps = files::decode_utf8_lossy(title);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && is_white_space(cps[begin])) ++begin;
  while (end > begin && is_white_space(cps[end - 1])) --end;
  if (begin == 0 && end == cps.size()) return std::string(title);
  // Every trimmed code point is one valid sequence, so byte offsets follow from them.
  std::size_t lead = 0;
  for (std::size_t i = 0; i < begin; ++i) {
    std::string one;
    files::append_utf8(one, cps[i]);
    lead += one.size();
  }
  std::size_t tail = 0;
  for (std::size_t i = end; i < cps.size(); ++i) {
    std::string one;
    files::append_utf8(one, cps[i]);
    tail += one.size();
  }
  return std::string(title.substr(lead, title.size() - lead - tail));
}


bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ea;
  std::error_code eb;
  fs::path ca = fs::canonical(a, ea);
  fs::path cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// True when `path` lies inside `folder` (both canonical).
bool inside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

Entry fresh_entry(const fs::path& path, Manifest manifest) {
  Entry entry;
  entry.id = manifest.id;
  entry.path = path;
  entry.too_new = manifest.format > kKnownFormat;
  entry.manifest = std::move(manifest);
  return entry;
}

Status create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error::io(ec);
  return {};
}

}  // namespace

Result<ordered_json> entry_to_json(const Entry& entry) {
  std::string path = entry.path.string();
  if (!files::valid_utf8(path)) return Error::json("path contains invalid UTF-8 characters");
  ordered_json out = ordered_json::object();
  out["id"] = entry.id;
  out["path"] = std::move(path);
  out["manifest"] = manifest_to_json(entry.manifest);
  out["missing"] = entry.missing;
  out["tooNew"] = entry.too_new;
  return out;
}

Result<ordered_json> entries_to_json(const std::vector<Entry>& entries) {
  ordered_json out = ordered_json::array();
  for (const auto& entry : entries) {
    auto j = entry_to_json(entry);
    if (!j) return std::move(j).error();
    out.push_back(std::move(j).value());
  }
  return out;
}

std::string copy_updated_at(std::string_view source, std::string_view now) {
  return std::string(now > source ? now : source);
}

Result<Library> Library::open(fs::path root, fs::path index_path, Clock clock) {
  VELNOR_TRY(create_folder(root));
  index_file::Index on_disk;
  bool read = false;
  auto text = files::read_regular(index_path, kMaxIndexBytes);
  Result<index_file::Index> parsed = Error::io(std::string());
  if (text && text->has_value()) parsed = index_file::parse(**text);
  if (text && !text->has_value()) {
    // No index yet: the scan makes one.
  } else if (parsed) {
    on_disk = std::move(parsed).value();
    read = true;
  } else {
    // An index that cannot be read (damaged, a folder or a link in its place, no
    // permission) reads as empty, like one that does not parse. The scan writes a new
    // one, so the old one is kept beside it when it can be moved: the entries of books
    // kept outside the library folder exist nowhere else.
    const std::string why = text ? parsed.error().text() : text.error().message();
    auto aside = index_file::move_aside(index_path, system_seconds());
    if (aside) {
      std::fprintf(stderr, "the library index could not be read (%s); it is kept as %s\n", why.c_str(),
                   velnor::quoted(aside->string()).c_str());
    } else {
      std::fprintf(stderr, "the library index could not be read (%s) nor moved aside (%s); it is left as it is\n",
                   why.c_str(), aside.error().message().c_str());
    }
  }
  Library library(std::move(root), std::move(index_path), on_disk.entries, std::move(clock));
  if (read) {
    // The scan reads again only the files that changed since the index was written.
    for (std::size_t i = 0; i < on_disk.entries.size(); ++i) {
      const Entry& entry = on_disk.entries[i];
      if (on_disk.files[i]) library.peeked_.remember(entry.path, *on_disk.files[i], entry.manifest);
    }
    library.written_entries_ = std::move(on_disk.entries);
    library.written_files_ = std::move(on_disk.files);
  }
  VELNOR_TRY(library.refresh());
  return library;
}

std::vector<std::optional<FileStamp>> Library::settled_files() const {
  std::vector<std::optional<FileStamp>> files;
  files.reserve(entries_.size());
  for (const auto& entry : entries_) {
    files.push_back(entry.missing ? std::nullopt : peeked_.settled_stamp(entry.path, entry.manifest));
  }
  return files;
}

Status Library::save_index() {
  index_file::Index index{entries_, settled_files()};
  // Unchanged entries are not written again: a listing on a full disk still answers.
  // A stamp the index holds for a file changed since is left: it can never match again.
  if (written_entries_ && *written_entries_ == index.entries) {
    bool gained = false;
    for (std::size_t i = 0; i < index.files.size() && !gained; ++i) {
      gained = index.files[i] && index.files[i] != written_files_[i];
    }
    if (!gained) return {};
  }
  auto text = index_file::serialise(index);
  if (!text) return std::move(text).error();
  Status written = create_folder(index_path_.parent_path());
  if (written) written = files::write_bytes_atomically(index_path_, *text);
  if (!written) {
    if (!index_failing_) {
      std::fprintf(stderr, "the library index could not be written (%s); it is written again at the next change\n",
                   written.error().message().c_str());
    }
    index_failing_ = true;
    return written;
  }
  index_failing_ = false;
  written_entries_ = std::move(index.entries);
  written_files_ = std::move(index.files);
  return {};
}

struct Library::KnownIds {
  std::unordered_map<std::string, std::size_t> positions;  // the first entry of each id
  std::unordered_set<std::string> lowered;                 // every id, in ASCII lower case

  void add(const std::string& id, std::size_t at) {
    positions.emplace(id, at);
    lowered.insert(ascii_lower(id));
  }
};

std::optional<fs::path> Library::rename_misnamed(const fs::path& path) {
  // The index and the page speak UTF-8: such a name cannot be listed. The library
  // names its book files after their titles anyway, so the book gets that name.
  const auto unlisted = [&](const std::string& why) -> std::optional<fs::path> {
    if (unlisted_names_.insert(path.string()).second) {
      std::fprintf(stderr, "a book file whose name is not UTF-8 is not listed: %s%s\n",
                   velnor::quoted(path.string()).c_str(), why.empty() ? "" : (" (" + why + ")").c_str());
    }
    return std::nullopt;
  };
  if (!files::valid_utf8(root_.string())) return unlisted("");
  auto manifest = archive::peek_manifest(path);
  if (!manifest) return unlisted("");
  const fs::path renamed = free_path(root_, manifest->title);
  if (Status moved = files::move_file(path, renamed, files::Overwrite::MustBeNew); !moved) {
    return unlisted("it could not be renamed: " + moved.error().message());
  }
  std::fprintf(stderr, "a book file whose name is not UTF-8 is renamed after its title: %s is now %s\n",
               velnor::quoted(path.string()).c_str(), velnor::quoted(renamed.string()).c_str());
  return renamed;
}

Status Library::refresh() {
  std::vector<fs::path> found;
  std::vector<fs::path> misnamed;  // book files whose names are not UTF-8
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  // A library folder deleted while the application runs holds no books: every book
  // of it is listed as missing until a save or a reveal makes the folder again.
  if (ec == std::errc::no_such_file_or_directory) {
    it = fs::directory_iterator();
    ec.clear();
  }
  if (ec) return Error::io(ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error::io(ec);
    const fs::path& path = it->path();
    const std::string raw = path.filename().string();
    std::string name = files::lossy_utf8(raw);
    if (name.empty() || name.front() == '.') continue;
    if (!raw.ends_with(".velnor")) continue;
    std::error_code type_ec;
    // The type the listing gave, looked up through a link.
    if (!it->is_regular_file(type_ec)) continue;
    if (!files::valid_utf8(path.string())) {
      misnamed.push_back(path);
      continue;
    }
    found.push_back(path);
  }
  if (ec) return Error::io(ec);
  // Renamed once the listing is over, so that it never meets a renamed file again.
  for (const auto& path : misnamed) {
    if (auto renamed = rename_misnamed(path)) found.push_back(std::move(*renamed));
  }
  std::stable_sort(found.begin(), found.end());

  // Files unchanged since the last scan are not read again (see PeekCache).
  auto manifests = peeked_.peek_all(found);
  // What each file of the folder held, for the entries below: each file is read once.
  std::unordered_map<std::string, std::optional<std::string>> found_ids;
  found_ids.reserve(found.size());
  KnownIds known;
  known.positions.reserve(entries_.size() + found.size());
  known.lowered.reserve(entries_.size() + found.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) known.add(entries_[i].id, i);
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto& held = found_ids[found[i].string()];
    if (!manifests[i]) continue;  // not a readable book: not listed
    held = see_found(found[i], std::move(manifests[i]).value(), known);
  }
  std::vector<fs::path> elsewhere;
  std::vector<std::size_t> elsewhere_at;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto held = found_ids.find(entries_[i].path.string());
    if (held == found_ids.end()) {
      elsewhere.push_back(entries_[i].path);
      elsewhere_at.push_back(i);
    } else {
      entries_[i].missing = held->second != entries_[i].id;
    }
  }
  auto peeked = peeked_.peek_all(elsewhere);
  for (std::size_t k = 0; k < elsewhere.size(); ++k) {
    entries_[elsewhere_at[k]].missing = !peeked[k] || peeked[k]->id != entries_[elsewhere_at[k]].id;
  }
  elsewhere.insert(elsewhere.end(), found.begin(), found.end());
  peeked_.keep_only(elsewhere);
  // The folder is the truth: an index that cannot be written is written at the next
  // change, and the scan still answers.
  (void)save_index();
  return {};
}

std::string Library::see_found(const fs::path& path, Manifest manifest, KnownIds& known) {
  std::string id = manifest.id;
  auto at = known.positions.find(id);
  // The common cases, without `see`'s searches through every entry: a book seen where
  // it was listed, and a new book whose id is usable and shares no file names.
  if (at != known.positions.end() && entries_[at->second].path == path) {
    entries_[at->second] = fresh_entry(path, std::move(manifest));
    return id;
  }
  if (at == known.positions.end() && files::check_id(id).ok() && !known.lowered.contains(ascii_lower(id))) {
    entries_.push_back(fresh_entry(path, std::move(manifest)));
    known.add(id, entries_.size() - 1);
    return id;
  }
  const std::size_t before = entries_.size();
  auto seen = see(path, std::move(manifest));
  for (std::size_t i = before; i < entries_.size(); ++i) known.add(entries_[i].id, i);
  // A copy got a new id in its file.
  return seen ? seen->id : id;
}

Result<Entry> Library::append_reissued(const fs::path& path) {
  // A copy that is a link gets its new id in the file the link names.
  auto reissued = archive::reissue(files::link_target(path));
  if (!reissued) return std::move(reissued).error();
  entries_.push_back(fresh_entry(path, std::move(reissued).value()));
  return entries_.back();
}

Result<Entry> Library::see(const fs::path& path, Manifest manifest) {
  auto found = position_of(manifest.id);
  if (found && same_file(entries_[*found].path, path)) {
    entries_[*found] = fresh_entry(path, std::move(manifest));
    return entries_[*found];
  }
  // An id that cannot name a journal or a backup, or one that would share their file
  // names with a listed book on a case-blind disk, is replaced before the book joins.
  bool unusable = !files::check_id(manifest.id).ok();
  if (!unusable && !found) {
    unusable = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return same_ascii_case(e.id, manifest.id);
    });
  }
  if (unusable) return append_reissued(path);
  if (!found) {
    entries_.push_back(fresh_entry(path, std::move(manifest)));
    return entries_.back();
  }
  auto old = archive::peek_manifest(entries_[*found].path);
  if (old && old->id == manifest.id) return append_reissued(path);  // a copy
  entries_[*found] = fresh_entry(path, std::move(manifest));       // the book moved
  return entries_[*found];
}

Result<bool> Library::refresh_changed() {
  std::vector<Entry> before = entries_;
  VELNOR_TRY(refresh());
  return before != entries_;
}

Status Library::refuse_too_new(std::size_t position) const {
  const Entry& entry = entries_.at(position);
  auto peeked = archive::peek_manifest(entry.path);
  std::uint32_t format =
      peeked && peeked->id == entry.id ? peeked->format : entry.manifest.format;
  if (format > kKnownFormat) return Error::too_new(format, kKnownFormat);
  return {};
}

Status Library::check_holds(const Entry& entry) const {
  auto peeked = archive::peek_manifest(entry.path);
  if (!peeked || peeked->id != entry.id) return Error::unknown_book(entry.id);
  return {};
}

std::optional<std::size_t> Library::position_of(std::string_view id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == id) return i;
  }
  return std::nullopt;
}

Result<std::size_t> Library::find(std::string_view id) const {
  auto at = position_of(id);
  if (!at) return Error::unknown_book(std::string(id));
  return *at;
}

Status Library::write_with_fallback(const std::string& id, const fs::path& path,
                                    const std::function<Status(bool lenient)>& write) {
  Status strict = write(false);
  if (strict || strict.error().kind() != Error::Kind::CarryFailed || !backups_dir_) return strict;
  auto kept = backups::keep_before_carry_failure(*backups_dir_, id, path);
  if (!kept) return std::move(kept).error();
  std::fprintf(stderr,
               "book %s: its other entries could not be kept (%s); the file is kept as %s and "
               "saved without them\n",
               id.c_str(), strict.error().text().c_str(), kept->string().c_str());
  return write(true);
}

Result<Entry> Library::create(const Manifest& manifest, std::string_view snapshot,
                              const std::vector<archive::NamedBytes>& extras) {
  VELNOR_TRY(files::check_id(manifest.id));
  // A book this program could not open again is not written.
  if (manifest.format > kKnownFormat) return Error::too_new(manifest.format, kKnownFormat);
  bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return same_ascii_case(e.id, manifest.id);
  });
  if (taken) return Error::bad_request("a book " + manifest.id + " already exists");
  VELNOR_TRY(create_folder(root_));
  fs::path path = free_path(root_, manifest.title);
  VELNOR_TRY(archive::write_carrying(path, manifest, snapshot, extras, false, files::Overwrite::MustBeNew));
  Entry entry;
  entry.id = manifest.id;
  entry.path = path;
  entry.manifest = manifest;
  entries_.push_back(entry);
  (void)save_index();  // a failure is logged; the next change writes it
  return entry;
}

Result<Entry> Library::save_with(const Manifest& given, std::string_view snapshot,
                                 const std::vector<archive::NamedBytes>& extras) {
  auto at = find(given.id);
  if (!at) return std::move(at).error();
  if (given.format > kKnownFormat) return Error::too_new(given.format, kKnownFormat);
  // The title is the one the book was created or last renamed with: a save that was
  // under way during a rename never puts the old title back.
  Manifest manifest = given;
  manifest.title = entries_[*at].manifest.title;
  const fs::path path = entries_[*at].path;
  // Another book's file now at this path (replaced in the file manager while this one
  // was open) is never overwritten by this save.
  auto peeked = archive::peek_manifest(path);
  if (peeked && peeked->id != manifest.id) return Error::unknown_book(manifest.id);
  std::uint32_t format = peeked ? peeked->format : entries_[*at].manifest.format;
  if (format > kKnownFormat) return Error::too_new(format, kKnownFormat);

  // A book that is a link is saved into the file it names, beside which its temporary
  // file is made: the link stays and the book is never forked.
  const fs::path target = files::link_target(path);
  VELNOR_TRY(remake_library_folder(target));
  const auto write = [&](bool lenient) {
    return archive::write_carrying(target, manifest, snapshot, extras, lenient);
  };
  std::error_code ec;
  if (!peeked && backups_dir_ && fs::is_regular_file(target, ec)) {
    // A file that no longer reads as a book (damaged, or put there by another program)
    // is kept whole before the save replaces it.
    auto kept = backups::keep_before_carry_failure(*backups_dir_, manifest.id, target);
    if (!kept) return std::move(kept).error();
    std::fprintf(stderr, "book %s: its file cannot be read (%s); it is kept as %s and the book is saved anew\n",
                 manifest.id.c_str(), peeked.error().message().c_str(), velnor::quoted(kept->string()).c_str());
    VELNOR_TRY(write(true));
  } else {
    VELNOR_TRY(write_with_fallback(manifest.id, target, write));
  }
  Entry& entry = entries_[*at];
  entry.manifest = manifest;
  entry.missing = false;
  entry.too_new = false;
  Entry copy = entry;
  (void)save_index();  // a failure is logged; the next change writes it
  return copy;
}

Status Library::remake_library_folder(const fs::path& book) {
  std::error_code ec;
  if (book.parent_path() != root_ || fs::exists(fs::symlink_status(root_, ec))) return {};
  VELNOR_TRY(create_folder(root_));
  std::fprintf(stderr, "the library folder was gone and is made again: %s\n",
               velnor::quoted(root_.string()).c_str());
  return {};
}

Result<Entry> Library::rename(std::string_view id, std::string_view title) {
  std::string trimmed = trim_title(title);
  if (trimmed.empty()) return Error::bad_request("a book's title cannot be empty");
  VELNOR_TRY(check_title(trimmed));
  auto at = find(id);
  if (!at) return std::move(at).error();
  VELNOR_TRY(refuse_too_new(*at));
  if (entries_[*at].manifest.title == trimmed) return entries_[*at];
  const fs::path path = entries_[*at].path;
  const std::string book_id = entries_[*at].id;
  auto peeked = archive::peek_manifest(path);
  if (!peeked || peeked->id != book_id) return Error::unknown_book(book_id);

  Manifest changed;
  const fs::path book = files::link_target(path);  // a link keeps its place; the file it names is retitled
  VELNOR_TRY(write_with_fallback(book_id, book, [&](bool lenient) -> Status {
    auto rewritten = archive::rewrite_manifest_carrying(book, lenient, [&](Manifest& m) { m.title = trimmed; });
    if (!rewritten) return std::move(rewritten).error();
    changed = std::move(rewritten).value();
    return {};
  }));

  fs::path target = path;
  if (files::lossy_utf8(path.stem().string()) != stem_for(trimmed)) {
    fs::path folder = path.has_parent_path() ? path.parent_path() : root_;
    target = free_path(folder, trimmed);
  }
  if (target != path) VELNOR_TRY(files::move_file(path, target, files::Overwrite::MustBeNew));

  Entry& entry = entries_[*at];
  entry.id = changed.id;
  entry.path = target;
  entry.manifest = std::move(changed);
  entry.missing = false;
  entry.too_new = false;
  Entry copy = entry;
  (void)save_index();  // a failure is logged; the next change writes it
  return copy;
}

Result<Entry> Library::duplicate(std::string_view id, std::string_view title, std::string_view now) {
  std::string trimmed = trim_title(title);
  if (trimmed.empty()) return Error::bad_request("a book's title cannot be empty");
  VELNOR_TRY(check_title(trimmed));
  auto at = find(id);
  if (!at) return std::move(at).error();
  VELNOR_TRY(refuse_too_new(*at));
  const fs::path source = entries_[*at].path;
  const std::string book_id = entries_[*at].id;
  auto peeked = archive::peek_manifest(source);
  if (!peeked || peeked->id != book_id) return Error::unknown_book(book_id);

  VELNOR_TRY(create_folder(root_));
  fs::path target = free_path(root_, trimmed);
  fs::path temp = root_ / (".duplicating-" + new_id() + ".tmp");
  std::error_code ec;
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Error::io(ec);
  }
  // Held while it is made, so that another start's clean-up leaves it alone.
  const files::HeldTemporary held(temp);
  const std::string copy_id = new_id();
  auto changed = archive::rewrite_manifest_carrying(temp, false, [&](Manifest& m) {
    m.id = copy_id;
    m.title = trimmed;
    m.rest["createdAt"] = std::string(now);
    auto updated = m.rest.find("updatedAt");
    if (updated != m.rest.end() && updated->is_string()) {
      *updated = copy_updated_at(updated->get<std::string>(), now);
    }
  });
  Status moved = changed ? files::move_file(temp, target, files::Overwrite::MustBeNew) : Status();
  if (!changed || !moved) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return changed ? std::move(moved).error() : std::move(changed).error();
  }
  Entry entry = fresh_entry(target, std::move(changed).value());
  entry.too_new = false;
  entries_.push_back(entry);
  (void)save_index();  // a failure is logged; the next change writes it
  return entry;
}

Result<Entry> Library::detach(std::string_view id) {
  auto at = find(id);
  if (!at) return std::move(at).error();
  auto position = entries_.begin() + static_cast<std::ptrdiff_t>(*at);
  Entry removed = *position;
  entries_.erase(position);
  Status saved = save_index();
  if (!saved) {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(*at), removed);
    return std::move(saved).error();
  }
  return removed;
}

Result<fs::path> Library::path_of(std::string_view id) const {
  auto at = find(id);
  if (!at) return std::move(at).error();
  return entries_[*at].path;
}

Result<archive::Book> Library::open_book(std::string_view id) const {
  auto at = find(id);
  if (!at) return std::move(at).error();
  auto book = archive::read(entries_[*at].path);
  if (!book) return std::move(book).error();
  if (book->manifest.id != entries_[*at].id) return Error::unknown_book(std::string(id));
  return book;
}

Result<Entry> Library::open_external(const fs::path& path) {
  // The index and the page speak UTF-8: a path that is not is refused, never kept.
  const auto refuse_name = [](const fs::path& p) {
    return Error::bad_request("the path " + velnor::quoted(p.string()) + " is not UTF-8");
  };
  if (!files::valid_utf8(path.string())) return refuse_name(path);
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return Error::io(ec);
  if (!files::valid_utf8(canonical.string())) return refuse_name(canonical);
  auto manifest = archive::peek_manifest(canonical);
  if (!manifest) return std::move(manifest).error();

  // A backup or a trashed copy opened from the file manager would be rewritten and
  // listed where the rotation or the purge later deletes it: the library takes a copy.
  std::error_code data_ec;
  fs::path data = fs::canonical(index_path_.parent_path(), data_ec);
  std::error_code root_ec;
  fs::path root = fs::canonical(root_, root_ec);
  if (!data_ec && inside(canonical, data) && (root_ec || !inside(canonical, root))) {
    VELNOR_TRY(create_folder(root_));
    fs::path copy = free_path(root_, manifest->title);
    VELNOR_TRY(files::write_copy_atomically(canonical, copy, files::Overwrite::MustBeNew));
    canonical = fs::canonical(copy, ec);
    if (ec) return Error::io(ec);
    manifest = archive::peek_manifest(canonical);
    if (!manifest) return std::move(manifest).error();
  }
  auto entry = see(canonical, std::move(manifest).value());
  if (!entry) return std::move(entry).error();
  (void)save_index();  // a failure is logged; the next change writes it
  return entry;
}

Result<std::string> Library::read_entry(std::string_view id, std::string_view name) const {
  auto at = find(id);
  if (!at) return std::move(at).error();
  VELNOR_TRY(check_holds(entries_[*at]));
  auto bytes = archive::read_entry(entries_[*at].path, name);
  if (!bytes) return bytes;
  // A picture is named by the digest of its bytes: other bytes under its name are
  // damaged (or put there by another program), never shown as that picture.
  constexpr std::string_view kAssetPrefix = "assets/sha256-";
  if (name.starts_with(kAssetPrefix) && sha256_hex(*bytes) != name.substr(kAssetPrefix.size())) {
    return Error::zip("the picture " + velnor::quoted(name) + " is damaged: its bytes do not match its name");
  }
  return bytes;
}

Result<bool> Library::write_index(std::string_view id, std::string_view snapshot_sha256,
                                  std::string_view index) {
  auto at = find(id);
  if (!at) return std::move(at).error();
  const fs::path target = files::link_target(entries_[*at].path);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  // Read-only for its owner (a writer's own mark, which root would not be stopped by) or
  // for this user: the file is the writer's, not ours to replace.
  const bool marked = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
  if (marked || ::access(target.c_str(), W_OK) != 0 || ::access(target.parent_path().c_str(), W_OK) != 0) return false;
  auto peeked = archive::peek_manifest(target);
  if (!peeked || peeked->id != entries_[*at].id) return Error::unknown_book(entries_[*at].id);
  if (peeked->format > kKnownFormat) return Error::too_new(peeked->format, kKnownFormat);
  return archive::write_index_carrying(target, index, [&](std::string_view snapshot) {
    return sha256_hex(snapshot) == snapshot_sha256;
  });
}

Result<std::vector<std::string>> Library::entry_names(std::string_view id,
                                                     archive::EntryKind kind) const {
  auto at = find(id);
  if (!at) return std::move(at).error();
  VELNOR_TRY(check_holds(entries_[*at]));
  return archive::entry_names(entries_[*at].path, kind);
}

}  // namespace velnor
