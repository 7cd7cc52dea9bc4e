// The book file: a zip archive holding "mimetype" (first, stored,
// "application/x-velnor"), "manifest.json", "book.loro" (the CRDT snapshot, opaque
// here), the writing journals "journals/<install id>.loro", the files placed in the
// book "assets/sha256-<digest>", and any other entry, carried untouched across rewrites.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "files/atomic.hpp"
#include "files/zip_writer.hpp"
#include "velnor/manifest.hpp"

namespace velnor::archive {

inline constexpr std::string_view kMimeType = "application/x-velnor";
inline constexpr std::uint32_t kKnownFormat = 1;
// Read caps: a small deflate bomb in the library folder must not exhaust memory.
inline constexpr std::uint64_t kMaxMimetype = 64;
inline constexpr std::uint64_t kMaxManifest = 8ull << 20;
inline constexpr std::uint64_t kMaxEntry = 256ull << 20;  // book.loro, journals, assets
// What the interface wrote down of the manuscript's tree beside the snapshot it stands for:
// the next opening of the same version reads it instead of every node. Opaque to the core.
inline constexpr std::string_view kIndexName = "index/manuscript.json";

struct Book {
  Manifest manifest;
  std::string bytes;  // "book.loro"
};

// An extra entry given with a save: a writing journal or an asset.
struct NamedBytes {
  std::string name;
  std::string bytes;
};

// The entries the page may name: a writing journal, "journals/" + an id passing
// check_id of at most 64 characters + ".loro", or a file placed in the book,
// "assets/sha256-" + the 64 lowercase hexadecimal digits of its content's SHA-256;
// else BadRequest "invalid entry name <quoted>".
Status check_entry_name(std::string_view name);

// The two families of named entries.
enum class EntryKind { Journals, Assets };
// "journals" or "assets"; else BadRequest "unknown entry kind <quoted>".
Result<EntryKind> entry_kind(std::string_view word);

// The book file's carry rules: everything but the three fixed entries is kept.
files::CarryRules carry_rules(bool lenient);

// The manifest whatever its format number (the library lists too-new books).
Result<Manifest> peek_manifest(const std::filesystem::path& path);
// The manifest of a readable format; format above 1 is TooNew.
Result<Manifest> read_manifest(const std::filesystem::path& path);
// Manifest and snapshot; TooNew, NotABook, Json, Zip, Io.
Result<Book> read(const std::filesystem::path& path);
// The journal (or asset) names in the file, ascending by bytes, without duplicates.
Result<std::vector<std::string>> entry_names(const std::filesystem::path& path,
                                             EntryKind kind = EntryKind::Journals);
// One journal or asset; the name is checked before the file is opened.
Result<std::string> read_entry(const std::filesystem::path& path, std::string_view name);

// The three fixed entries only; whatever stood at the path is replaced whole.
Status write_fresh(const std::filesystem::path& path, const Manifest& manifest,
                   std::string_view snapshot,
                   files::Overwrite mode = files::Overwrite::Replace);
// The fixed entries, the extras (stored, in order), then every other entry of the
// previous file carried. Strict fails with CarryFailed when an entry cannot be kept.
Status write_carrying(const std::filesystem::path& path, const Manifest& manifest,
                      std::string_view snapshot, const std::vector<NamedBytes>& extras,
                      bool lenient, files::Overwrite mode = files::Overwrite::Replace);
// Reads the book, applies `change` to its manifest and rewrites it with its own
// snapshot, carrying everything else. Returns the changed manifest.
Result<Manifest> rewrite_manifest_carrying(const std::filesystem::path& path, bool lenient,
                                           const std::function<void(Manifest&)>& change);
// Rewrites the book with `index` as the index of its manuscript, its manifest and snapshot
// as they stand and every other entry carried (strict: CarryFailed when one cannot be).
// `stands_for` sees the snapshot first: when it answers false nothing is written and the
// answer is false. On any failure the file is untouched.
Result<bool> write_index_carrying(const std::filesystem::path& path, std::string_view index,
                                  const std::function<bool(std::string_view snapshot)>& stands_for);
// Gives the book a new id (strict rewrite); returns the new manifest.
Result<Manifest> reissue(const std::filesystem::path& path);

}  // namespace velnor::archive
