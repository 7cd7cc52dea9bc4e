/*
 * Opens, reads and clears files while making sure that what was opened is a regular file and not a
 * link, folder or pipe. open_checked does this for both ways of opening: open_regular refuses a
 * link at the end of the path, open_for_reading follows it. The whole-file readers build on these
 * two and on read_to_end, which keeps to a size cap. Writers and the clean-up of leftovers work
 * together through an advisory lock: a temporary file whose lock is held is left alone.
 */
#include "files/regular.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "error/quote.hpp"

namespace velnor::files {

namespace fs = std::filesystem;

Error not_regular(const fs::path& path) { return Error::io(velnor::quoted(path.string()) + " is not a regular file"); }

// Looks at the entry itself and not at what a link points to. A missing path passes, since a new
// file may be made there.
Status refuse_unless_regular(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Error::io_errno(errno);
  }
  if (!S_ISREG(st.st_mode)) return not_regular(path);
  return {};
}

namespace {

// Opens with `flags` and checks that a regular file was opened. Non-blocking, so that a
// pipe in the place of a file cannot hold the open.
Result<int> open_checked(const fs::path& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    // These are the ways open itself turns down such an entry: a link under O_NOFOLLOW, a pipe
    // without a reader opened for writing, a folder opened for writing.
    if (err == ELOOP || err == ENXIO || err == EISDIR) return not_regular(path);
    return Error::io_errno(err);
  }
  struct stat st {};
  // Asked of the open descriptor and not of the path, which may name something else by now.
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

}  // namespace

Result<int> open_regular(const fs::path& path, int flags, unsigned mode) {
  return open_checked(path, flags | O_NOFOLLOW, mode);
}

Result<int> open_for_reading(const fs::path& path) {
  // A folder keeps the system's own words, as reading it would say.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error::io_errno(EISDIR);
  return open_checked(path, O_RDONLY, 0);
}

Result<std::string> read_to_end(int fd, const fs::path& path, std::uint64_t cap) {
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    if (n == 0) return out;
    // Checked before appending, so the text never grows past the cap, while a file of exactly that
    // size passes. With a cap of 100, 60 bytes held and 50 more read make 110 and fail.
    if (out.size() + static_cast<std::size_t>(n) > cap) return Error::io(velnor::quoted(path.string()) + " is too large");
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// A result shorter than `n` means that the file ended first; that is not an error.
Result<std::string> read_up_to(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = ::read(fd, out.data() + have, n - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.resize(have);
  return out;
}

Result<std::optional<std::string>> read_regular(const fs::path& path, std::uint64_t cap) {
  auto opened = open_regular(path, O_RDONLY);
  if (!opened) {
    // A missing file gives an empty optional, which keeps it apart from a file that exists and has
    // no content.
    if (opened.error() == Error::io_errno(ENOENT)) return std::optional<std::string>();
    return std::move(opened).error();
  }
  auto read = read_to_end(*opened, path, cap);
  ::close(*opened);
  if (!read) return std::move(read).error();
  return std::optional<std::string>(std::move(*read));
}

Result<std::optional<std::string>> read_followed(const fs::path& path, std::uint64_t cap) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as missing too.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
  auto opened = open_for_reading(path);
  if (!opened) return std::move(opened).error();
  auto read = read_to_end(*opened, path, cap);
  ::close(*opened);
  if (!read) return std::move(read).error();
  return std::optional<std::string>(std::move(*read));
}

Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error::io(ec);
  struct stat st {};
  // create_directories accepts a link to an existing folder; lstat sees the link itself, so it is
  // refused here.
  if (::lstat(folder.c_str(), &st) != 0) return Error::io_errno(errno);
  if (!S_ISDIR(st.st_mode)) return Error::io(velnor::quoted(folder.string()) + " is not a folder");
  return {};
}

fs::path link_target(const fs::path& path) {
  fs::path at = path;
  // The limit ends a ring of links; the path reached by then is returned as it is.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return at;
    // A relative target counts from the folder of the link: /a/b/link pointing to ../c becomes
    // /a/b/../c.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

bool is_temporary_name(const std::string& name) {
  constexpr std::string_view kWriting = ".writing";
  constexpr std::string_view kDuplicating = ".duplicating-";
  constexpr std::string_view kTmp = ".tmp";
  // The extra 1 asks for a name between the leading dot and the ending: ".a.writing" has 10
  // characters and passes the test for more than 9, ".writing" alone does not.
  if (name.size() > 1 + kWriting.size() && name.front() == '.' && name.ends_with(kWriting)) return true;
  return name.size() > kDuplicating.size() + kTmp.size() && name.starts_with(kDuplicating) &&
         name.ends_with(kTmp);
}

void hold_while_writing(int fd) {
  // Advisory, and for our own clean-up only: a file system without locks writes all the same.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
}

// Holds the lock for as long as the object lives. If the file cannot be opened the descriptor
// stays negative and nothing is held.
HeldTemporary::HeldTemporary(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
  if (fd_ >= 0) hold_while_writing(fd_);
}

HeldTemporary::~HeldTemporary() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& folder) {
  return remove_stale_temporaries(folder, is_temporary_name);
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& folder,
                                               const std::function<bool(const std::string&)>& ours) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return removed;
  // When increment fails the iterator becomes the end iterator, so the loop stops with what was
  // removed so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!ours(path.filename().string())) continue;
    // O_NONBLOCK keeps a pipe with a matching name from blocking the open; the check for a regular
    // file then passes over it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Held: a process that runs is writing it (this one, or another start of ours).
    const bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool gone = leftover && ::unlink(path.c_str()) == 0;
    ::close(fd);
    // Entries that are in use, not regular or could not be deleted are skipped without a message
    // and do not appear in the result.
    if (!gone) continue;
    std::fprintf(stderr, "an unfinished write of an earlier run is removed: %s\n",
                 velnor::quoted(path.string()).c_str());
    removed.push_back(path);
  }
  return removed;
}

}  // namespace velnor::files
