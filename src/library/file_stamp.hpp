// A book file's identity as the library compares it between scans: device, inode,
// size, modification and change times to the nanosecond, read through links. A file
// whose stamp is what it was holds what it held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velnor {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;

  // None when the file cannot be looked at.
  static std::optional<FileStamp> of(const std::filesystem::path& path);

  // Whether a reading that began at `read_at` (whole seconds since the epoch) can stand
  // for the file in a later run: its last change lies seconds before the reading. A file
  // changed twice within one tick of the file system's clock, around the reading, keeps
  // one stamp for two contents; only such recent stamps are refused.
  bool settled_before(std::uint64_t read_at) const;
};

}  // namespace velnor
