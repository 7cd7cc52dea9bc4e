// Writing a zip archive atomically, carrying the entries of the archive that stood at
// the path before: they are copied raw (compressed bytes, method, checksum, sizes,
// date, name), never recompressed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "files/atomic.hpp"

namespace velnor::files {

// One new entry. `data` is borrowed: it must outlive the write.
struct ZipEntry {
  std::string name;       // written unchanged
  std::string_view data;  // the content
  bool stored = false;    // true: Stored; false: Deflate level 6
};

// What may be carried from the old archive, and the limits of the new one.
struct CarryRules {
  std::function<bool(std::string_view name)> keep;  // false: left out silently
  std::uint64_t max_entries = 256;                  // new and carried together
  std::uint64_t max_total = 1ull << 30;             // bytes of content (declared sizes)
  std::uint64_t max_entry = 256ull << 20;           // one entry's content
  bool lenient = false;  // true: an entry that cannot be carried is left out, with a
                         // line on standard error; false: the write fails (CarryFailed)
};

// Writes `entries` in order to `path`, then (when `rules` are given) every entry of
// the previous archive at `path` that no new entry replaces and `keep` allows.
// Errors: BadRequest (duplicate names, limits of the new entries), Zip, Io,
// CarryFailed. On any failure the file at `path` is untouched.
Status write_zip_carrying(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                          const std::optional<CarryRules>& rules,
                          Overwrite mode = Overwrite::Replace);

}  // namespace velnor::files
