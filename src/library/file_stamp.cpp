#include "library/file_stamp.hpp"

#include <sys/stat.h>

namespace velnor {

namespace {

// Above the coarsest clock of a file system a library may lie on (two seconds), with
// the rounding of whole seconds.
constexpr std::int64_t kSettledSeconds = 3;

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  s.changed_s = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return s;
}

bool FileStamp::settled_before(std::uint64_t read_at) const {
  const auto at = static_cast<std::int64_t>(read_at);
  // A modification time in the future (copied from a machine whose clock ran ahead)
  // settles nothing either.
  return changed_s <= at - kSettledSeconds && modified_s <= at - kSettledSeconds;
}

}  // namespace velnor
