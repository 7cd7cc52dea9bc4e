// The manifests the library's scans peeked, each kept with the stamp of the file it
// was read from (see FileStamp): a book file whose stamp did not change since is not
// read again (but once, when it was read in the seconds after a change), and the files
// that must be read are read in parallel when there are many. Stamps that have
// settled are what the index may keep for the next run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backups/clock.hpp"
#include "error/error.hpp"
#include "library/file_stamp.hpp"
#include "velnor/manifest.hpp"

namespace velnor {

class PeekCache {
 public:
  // `clock` dates the readings, to tell which stamps have settled.
  explicit PeekCache(Clock clock = system_seconds) : clock_(std::move(clock)) {}

  // The peeked manifest of every path, in order (archive::peek_manifest, or what it
  // answered before for the same file unchanged).
  std::vector<Result<Manifest>> peek_all(const std::vector<std::filesystem::path>& paths);
  // Takes `manifest` as the file's answer while its stamp stays `stamp` (what an
  // earlier run read, kept in the index).
  void remember(const std::filesystem::path& path, const FileStamp& stamp, Manifest manifest);
  // The stamp under which the file answered `manifest`, when it has settled; none when
  // the file answered something else, was not read, or changed just before its reading.
  std::optional<FileStamp> settled_stamp(const std::filesystem::path& path, const Manifest& manifest) const;
  // Forgets every file but these.
  void keep_only(const std::vector<std::filesystem::path>& paths);

 private:
  struct Kept {
    FileStamp stamp;
    Result<Manifest> manifest;
    bool settled = false;
  };

  Clock clock_;
  std::map<std::string, Kept> kept_;
};

}  // namespace velnor
