/*
 * Opens, checks and rewrites the zip file of a book, and keeps no state between calls. Each
 * reading goes through open_book, which settles the mimetype before the other entries are fetched
 * by name under a byte cap. read then goes from manifest to format check to snapshot, while
 * peek_manifest stops short of the format check. The rewriting functions that take a callback
 * begin with read, so a book that cannot be read, or is too new, fails before a write starts.
 * Writing ends in write_zip_carrying, with the three fixed entries put in front.
 */
#include "velnor/archive.hpp"

#include <algorithm>

#include "error/quote.hpp"
#include "files/check_id.hpp"
#include "files/utf8.hpp"
#include "files/zip_reader.hpp"
#include "velnor/id.hpp"

namespace velnor::archive {
namespace {

using files::ZipReader;

constexpr std::string_view kJournalPrefix = "journals/";
constexpr std::string_view kJournalSuffix = ".loro";
constexpr std::size_t kMaxInstallId = 64;
constexpr std::string_view kAssetPrefix = "assets/sha256-";
constexpr std::size_t kDigestLength = 64;

// The size test must come before the subtraction below, which is unsigned and would wrap on a name
// shorter than prefix and suffix together (9 + 5 = 14 bytes).
bool is_journal_name(std::string_view name) {
  if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix) ||
      name.size() < kJournalPrefix.size() + kJournalSuffix.size())
    return false;
  // "journals/ab.loro" has 16 bytes: 16 - 9 - 5 leaves 2, the id "ab". "journals/.loro" leaves an
  // empty id for check_id to judge.
  const std::string_view id =
      name.substr(kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
  return id.size() <= kMaxInstallId && files::check_id(id).ok();
}

// "assets/sha256-" and the 64 lowercase hexadecimal digits of the content's SHA-256.
bool is_asset_name(std::string_view name) {
  // The length must be exactly 14 + 64 = 78 bytes, so the digest cut out below has neither too few
  // digits nor anything after them. Only the form of the name is judged, not the content.
  if (!name.starts_with(kAssetPrefix) || name.size() != kAssetPrefix.size() + kDigestLength) return false;
  const std::string_view digest = name.substr(kAssetPrefix.size());
  return std::all_of(digest.begin(), digest.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The named entry's whole content, never more than `cap` bytes.
Result<std::string> entry_bytes(ZipReader& reader, std::string_view name, std::uint64_t cap) {
  const auto index = reader.find(name);
  // Absence means NotABook here because the callers ask only for entries that a book must have.
  // read_entry, which looks for optional ones, answers BadRequest instead.
  if (!index) return Error::not_a_book("it has no " + std::string(name));
  // The declared size is tested first, so an oversized entry fails by name before its content is
  // read. The cap is passed to read_all as well, because the declared size is only what the
  // archive says of itself.
  if (reader.entries()[*index].uncompressed_size > cap)
    return Error::bad_request("the entry " + velnor::quoted(name) + " is too big");
  return reader.read_all(*index, cap);
}

// The file opened as a book: a zip archive whose mimetype entry names a book.
Result<ZipReader> open_book(const std::filesystem::path& path) {
  auto reader = ZipReader::open(path);
  if (!reader) return std::move(reader).error();
  const auto index = reader->find("mimetype");
  if (!index) return Error::not_a_book("it has no mimetype");
  // The right value has 20 bytes. The cap of 64 keeps a wrong one short enough to be quoted in the
  // error below.
  if (reader->entries()[*index].uncompressed_size > kMaxMimetype)
    return Error::not_a_book("its mimetype is too long");
  auto mimetype = reader->read_all(*index, kMaxMimetype);
  if (!mimetype) return std::move(mimetype).error();
  // The match is byte for byte: even a newline after the type is refused. The lossy conversion
  // lets the message quote bytes that are not valid UTF-8.
  if (*mimetype != kMimeType)
    return Error::not_a_book("its mimetype is \"" + files::lossy_utf8(*mimetype) + "\"");
  return reader;
}

Result<Manifest> manifest_in(ZipReader& reader) {
  auto bytes = entry_bytes(reader, "manifest.json", kMaxManifest);
  if (!bytes) return std::move(bytes).error();
  return parse_manifest(*bytes);
}

// The manifest as "manifest.json", refused when a reading would refuse it for its size.
Result<std::string> manifest_entry(const Manifest& manifest) {
  auto json = manifest_pretty(manifest);
  if (!json) return std::move(json).error();
  // The indented text is what gets stored, so that is what is measured, against the cap
  // manifest_in applies: 8388608 bytes pass, one more is refused.
  if (json->size() > kMaxManifest) {
    return Error::bad_request("the manifest is too large (" + std::to_string(json->size()) +
                              " bytes, at most " + std::to_string(kMaxManifest) + ")");
  }
  return json;
}

// Only a higher number is refused; 0 passes like 1. It stands apart from manifest_in so that
// peek_manifest can leave it out.
Status check_format(const Manifest& manifest) {
  if (manifest.format > kKnownFormat) return Error::too_new(manifest.format, kKnownFormat);
  return {};
}

}  // namespace

// The manuscript index passes too, since write_index_carrying hands it to write_carrying as an
// extra and each extra is checked here. The three fixed names are refused, so an extra cannot add
// a second manifest or snapshot.
Status check_entry_name(std::string_view name) {
  if (is_journal_name(name) || is_asset_name(name) || name == kIndexName) return {};
  return Error::bad_request("invalid entry name " + velnor::quoted(name));
}

Result<EntryKind> entry_kind(std::string_view word) {
  if (word == "journals") return EntryKind::Journals;
  if (word == "assets") return EntryKind::Assets;
  return Error::bad_request("unknown entry kind " + velnor::quoted(word));
}

files::CarryRules carry_rules(bool lenient) {
  files::CarryRules rules;
  // These three are written anew by write_carrying; keeping the old ones as well would put two
  // entries of one name in the file.
  rules.keep = [](std::string_view name) {
    return name != "mimetype" && name != "manifest.json" && name != "book.loro";
  };
  rules.max_entries = 256;
  // 1 GiB. The limit for one entry below is the cap that read_entry also applies.
  rules.max_total = 1ull << 30;
  rules.max_entry = kMaxEntry;
  rules.lenient = lenient;
  return rules;
}

Result<Manifest> peek_manifest(const std::filesystem::path& path) {
  auto reader = open_book(path);
  if (!reader) return std::move(reader).error();
  return manifest_in(*reader);
}

Result<Manifest> read_manifest(const std::filesystem::path& path) {
  auto manifest = peek_manifest(path);
  // When the peek failed there is no manifest to check, and its own error is returned.
  if (manifest) VELNOR_TRY(check_format(*manifest));
  return manifest;
}

Result<Book> read(const std::filesystem::path& path) {
  auto reader = open_book(path);
  if (!reader) return std::move(reader).error();
  auto manifest = manifest_in(*reader);
  if (!manifest) return std::move(manifest).error();
  // Checked before the snapshot is fetched: a newer book is reported as TooNew even if it has no
  // "book.loro", and up to 256 MiB need not be read for it.
  VELNOR_TRY(check_format(*manifest));
  auto snapshot = entry_bytes(*reader, "book.loro", kMaxEntry);
  if (!snapshot) return std::move(snapshot).error();
  return Book{std::move(*manifest), std::move(*snapshot)};
}

Result<std::vector<std::string>> entry_names(const std::filesystem::path& path, EntryKind kind) {
  auto reader = open_book(path);
  if (!reader) return std::move(reader).error();
  // The index belongs to neither family, so it is not listed although read_entry accepts its name.
  const auto wanted = kind == EntryKind::Assets ? is_asset_name : is_journal_name;
  std::vector<std::string> names;
  for (const auto& entry : reader->entries())
    if (wanted(entry.name)) names.push_back(entry.name);
  // unique drops only neighbours that are equal, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<std::string> read_entry(const std::filesystem::path& path, std::string_view name) {
  VELNOR_TRY(check_entry_name(name));
  auto reader = open_book(path);
  if (!reader) return std::move(reader).error();
  const auto index = reader->find(name);
  if (!index) return Error::bad_request("the book has no entry " + velnor::quoted(name));
  if (reader->entries()[*index].uncompressed_size > kMaxEntry)
    return Error::bad_request("the entry " + velnor::quoted(name) + " is too big");
  return reader->read_all(*index, kMaxEntry);
}

Status write_fresh(const std::filesystem::path& path, const Manifest& manifest,
                   std::string_view snapshot, files::Overwrite mode) {
  auto json = manifest_entry(manifest);
  if (!json) return std::move(json).error();
  // The last field marks an entry as stored; only the manifest goes without it. The mimetype must
  // stay first in the list.
  const std::vector<files::ZipEntry> entries = {
      {"mimetype", kMimeType, true}, {"manifest.json", *json, false}, {"book.loro", snapshot, true}};
  // Without carry rules, nothing of an earlier file at the path is kept.
  return files::write_zip_carrying(path, entries, std::nullopt, mode);
}

Status write_carrying(const std::filesystem::path& path, const Manifest& manifest,
                      std::string_view snapshot, const std::vector<NamedBytes>& extras,
                      bool lenient, files::Overwrite mode) {
  // All names are checked before the writing starts, so one bad name leaves the file as it was.
  for (const NamedBytes& extra : extras) VELNOR_TRY(check_entry_name(extra.name));
  auto json = manifest_entry(manifest);
  if (!json) return std::move(json).error();
  std::vector<files::ZipEntry> entries = {
      {"mimetype", kMimeType, true}, {"manifest.json", *json, false}, {"book.loro", snapshot, true}};
  for (const NamedBytes& extra : extras) entries.push_back({extra.name, extra.bytes, true});
  return files::write_zip_carrying(path, entries, carry_rules(lenient), mode);
}

Result<Manifest> rewrite_manifest_carrying(const std::filesystem::path& path, bool lenient,
                                           const std::function<void(Manifest&)>& change) {
  auto book = read(path);
  if (!book) return std::move(book).error();
  // The change is made in memory only. The caller gets the changed manifest once the write has
  // succeeded, and the error otherwise.
  change(book->manifest);
  VELNOR_TRY(write_carrying(path, book->manifest, book->bytes, {}, lenient));
  return std::move(book->manifest);
}

Result<bool> write_index_carrying(const std::filesystem::path& path, std::string_view index,
                                  const std::function<bool(std::string_view snapshot)>& stands_for) {
  auto book = read(path);
  if (!book) return std::move(book).error();
  // The snapshot judged here is the one written back below, so the index is paired with the very
  // version it was accepted for. The view lasts only as long as `book`.
  if (!stands_for(book->bytes)) return false;
  VELNOR_TRY(write_carrying(path, book->manifest, book->bytes, {{std::string(kIndexName), std::string(index)}}, false));
  return true;
}

Result<Manifest> reissue(const std::filesystem::path& path) {
  return rewrite_manifest_carrying(path, false, [](Manifest& manifest) { manifest.id = new_id(); });
}

}  // namespace velnor::archive
