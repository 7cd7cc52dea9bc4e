/*
 * Writes files by way of a temporary file beside the target, which is renamed into place once its
 * content is synced. write_atomically holds the order of steps, and the byte and copy variants
 * just supply the writer that fills the descriptor. move_file tries a plain rename first and
 * copies through the same kind of temporary file when that fails. Content is synced before the
 * rename, since a crash could otherwise leave the target's name on data that never reached the
 * disk. The one state shared between calls is the switch for syncing.
 */
#include "files/atomic.hpp"

#include "files/regular.hpp"
#include "files/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace velnor::files {
namespace {

// Read by full_sync on each call, so switching it off also stops the folder syncs.
std::atomic<bool> g_syncs{true};

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// Puts `from` at `to`. MustBeNew never replaces an existing `to`: renameat2 with
// RENAME_NOREPLACE, or a hard link where the file system lacks that flag.
int rename_into(const std::filesystem::path& from, const std::filesystem::path& to,
                Overwrite mode) {
  if (mode == Overwrite::Replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // Just these errors mean that the flag is not supported; others, EEXIST among them, are final.
  // link also fails with EEXIST on an occupied target, so the fallback keeps the same promise.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

Status close_fd(int fd) {
  // After EINTR the descriptor is already released on Linux; closing it again could hit one that
  // another thread has just opened.
  if (::close(fd) != 0 && errno != EINTR) return Error::io_errno(errno);
  return {};
}

// Copies all of `in` to `out`; the number of bytes copied goes to `copied`.
Status copy_fd(int in, int out, std::uint64_t& copied) {
  std::vector<char> buffer(1 << 20);
  copied = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    if (n == 0) return {};
    VELNOR_TRY(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    // Counted after the write, so the sum covers just the bytes that were written out; move_file
    // compares it with the source's size.
    copied += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

void set_syncs_enabled(bool enabled) { g_syncs.store(enabled); }

// In the same folder, so that the rename stays within one file system: books/a.json is written as
// books/.a.json.writing. is_temporary_name recognises this form when leftovers are cleared.
std::filesystem::path temp_path(const std::filesystem::path& target) {
  const std::string name = "." + lossy_utf8(target.filename().native()) + ".writing";
  return target.parent_path() / name;
}

Status full_sync(int fd) {
  if (!g_syncs.load(std::memory_order_relaxed)) return {};
  for (;;) {
#ifdef F_FULLFSYNC
    const int rc = ::fcntl(fd, F_FULLFSYNC);
#else
    const int rc = ::fsync(fd);
#endif
    if (rc == 0) return {};
    if (errno != EINTR) return Error::io_errno(errno);
  }
}

void sync_parent(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, which open would reject, so the current folder is
  // named instead.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)full_sync(fd);
  ::close(fd);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_atomically(const std::filesystem::path& target, const FileWriter& writer,
                        Overwrite mode) {
  // A link or a folder in the target's place is refused, never replaced: what stands
  // there is left as it was.
  VELNOR_TRY(refuse_unless_regular(target));
  const std::filesystem::path temp = temp_path(target);
  // A temporary file left by an earlier run is emptied and used again.
  auto opened = open_regular(temp, O_WRONLY | O_CREAT | O_TRUNC);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  // The lock tells remove_stale_temporaries that this file is in use; it ends when the descriptor
  // is closed.
  hold_while_writing(fd);
  Status written = writer(fd);
  if (written) written = full_sync(fd);
  // Closed even when the writer or the sync failed; the earlier error is the one reported.
  const Status closed = close_fd(fd);
  if (written && !closed) written = closed;
  if (written) {
    if (const int err = rename_into(temp, target, mode); err != 0) written = Error::io_errno(err);
  }
  if (!written) {
    remove_quietly(temp);
    return written;
  }
  sync_parent(target);
  return {};
}

Status write_bytes_atomically(const std::filesystem::path& target, std::string_view bytes,
                              Overwrite mode) {
  return write_atomically(target, [bytes](int fd) { return write_all(fd, bytes); }, mode);
}

Status write_copy_atomically(const std::filesystem::path& source,
                             const std::filesystem::path& target, Overwrite mode) {
  // Opened before anything is written, so a missing source fails without creating a temporary
  // file.
  auto opened = open_for_reading(source);
  if (!opened) return std::move(opened).error();
  const int in = *opened;
  std::uint64_t copied = 0;
  const Status status = write_atomically(
      target, [in, &copied](int out) { return copy_fd(in, out, copied); }, mode);
  ::close(in);
  return status;
}

Status move_file(const std::filesystem::path& source, const std::filesystem::path& target,
                 Overwrite mode) {
  const int renamed = rename_into(source, target, mode);
  if (renamed == 0) {
    sync_parent(target);
    return {};
  }
  // An occupied target stays occupied whatever way the bytes travel.
  if (mode == Overwrite::MustBeNew && renamed == EEXIST) return Error::io_errno(EEXIST);

  // Any other failure of the rename leads here, EXDEV between two volumes being the usual one.
  const std::filesystem::path temp = temp_path(target);
  auto fail = [&temp](Error error) -> Status {
    remove_quietly(temp);
    return error;
  };
  auto opened = open_for_reading(source);
  if (!opened) return std::move(opened).error();
  const int in = *opened;
  auto made = open_regular(temp, O_WRONLY | O_CREAT | O_TRUNC);
  if (!made) {
    ::close(in);
    return std::move(made).error();
  }
  const int out = *made;
  hold_while_writing(out);
  std::uint64_t copied = 0;
  Status status = copy_fd(in, out, copied);
  struct stat st {};
  if (status && ::fstat(in, &st) != 0) status = Error::io_errno(errno);
  ::close(in);
  const Status closed = close_fd(out);
  if (!status) return fail(std::move(status).error());
  if (!closed) return fail(closed.error());
  // The size is taken after copying. If 100 bytes were copied and the source now has 120, it grew
  // meanwhile: the copy is dropped and the source stays.
  if (copied != static_cast<std::uint64_t>(st.st_size)) return fail(Error::io("the copy is incomplete"));

  // Syncing works on the file and not on the descriptor that wrote it, so a fresh read-only one
  // will do.
  const int check = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (check < 0) return fail(Error::io_errno(errno));
  const Status synced = full_sync(check);
  ::close(check);
  if (!synced) return fail(synced.error());
  if (const int err = rename_into(temp, target, mode); err != 0) return fail(Error::io_errno(err));
  sync_parent(target);
  // The source goes last, after the target is in place, so that a crash in between leaves two
  // copies rather than none.
  if (::unlink(source.c_str()) != 0) return Error::io_errno(errno);
  return {};
}

}  // namespace velnor::files
