#include "files/regular.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "error/quote.hpp"

namespace velnor::files {

namespace fs = std::filesystem;

Error not_regular(const fs::path& path) { return Error::io(velnor::quoted(path.string()) + " is not a regular file"); }

Status refuse_unless_regular(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Error::io_errno(errno);
  }
  if (!S_ISREG(st.st_mode)) return not_regular(path);
  return {};
}

Result<int> open_regular(const fs::path& path, int flags, unsigned mode) {
  // Non-blocking, so that a pipe put in the place of a file cannot hold the open.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENXIO || err == EISDIR) return not_regular(path);
    return Error::io_errno(err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::io_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular(path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<std::optional<std::string>> read_regular(const fs::path& path, std::uint64_t cap) {
  auto opened = open_regular(path, O_RDONLY);
  if (!opened) {
    if (opened.error() == Error::io_errno(ENOENT)) return std::optional<std::string>();
    return std::move(opened).error();
  }
  const int fd = *opened;
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Error::io_errno(err);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > cap) {
      ::close(fd);
      return Error::io(velnor::quoted(path.string()) + " is too large");
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error::io(ec);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Error::io_errno(errno);
  if (!S_ISDIR(st.st_mode)) return Error::io(velnor::quoted(folder.string()) + " is not a folder");
  return {};
}

fs::path link_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return at;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

bool is_temporary_name(const std::string& name) {
  constexpr std::string_view kWriting = ".writing";
  constexpr std::string_view kDuplicating = ".duplicating-";
  constexpr std::string_view kTmp = ".tmp";
  if (name.size() > 1 + kWriting.size() && name.front() == '.' && name.ends_with(kWriting)) return true;
  return name.size() > kDuplicating.size() + kTmp.size() && name.starts_with(kDuplicating) &&
         name.ends_with(kTmp);
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& folder, std::time_t before) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_temporary_name(path.filename().string())) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime >= before) continue;  // a write of this run
    if (::unlink(path.c_str()) != 0) continue;
    std::fprintf(stderr, "an unfinished write of an earlier run is removed: %s\n",
                 velnor::quoted(path.string()).c_str());
    removed.push_back(path);
  }
  return removed;
}

}  // namespace velnor::files
