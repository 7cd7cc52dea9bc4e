// The manifests the library's scans peeked, each kept with the identity of the file it
// was read from (device, inode, size, modification and change times to the nanosecond):
// a book file whose identity did not change since is not read again, and the files that
// must be read are read in parallel when there are many.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "velnor/manifest.hpp"

namespace velnor {

class PeekCache {
 public:
  // The peeked manifest of every path, in order (archive::peek_manifest, or what it
  // answered before for the same file unchanged).
  std::vector<Result<Manifest>> peek_all(const std::vector<std::filesystem::path>& paths);
  // Forgets every file but these.
  void keep_only(const std::vector<std::filesystem::path>& paths);

 private:
  struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_s = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_s = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Kept {
    Stamp stamp;
    Result<Manifest> manifest;
  };
  // Through links, as the peek reads; none when the file cannot be looked at.
  static std::optional<Stamp> stamp_of(const std::filesystem::path& path);

  std::map<std::string, Kept> kept_;
};

}  // namespace velnor
