/*
 * Supplies minizip with two tables of callbacks, one over a stdio stream and one that reads a
 * descriptor by offset through a 64 KiB window. The caller prepares a ZipStream and passes it as
 * the file name; open_stream hands it back, and the other callbacks receive it as their stream.
 * The first errno stays in `err` for the life of the stream, makes the close report failure, and
 * takes precedence over minizip's own status in zip_failure.
 */
#include "files/zip_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace velnor::files::detail {
namespace {

ZipStream* as_stream(voidpf stream) { return static_cast<ZipStream*>(stream); }

voidpf ZCALLBACK open_stream(voidpf, const void* filename, int) {
  return const_cast<void*>(filename);
}

uLong ZCALLBACK read_stream(voidpf, voidpf stream, void* buf, uLong size) {
  ZipStream* s = as_stream(stream);
  const std::size_t n = std::fread(buf, 1, size, s->file);
  // A short read is a failure only when stdio says so; at the end of the file `err` stays 0. EIO
  // stands in for a missing errno because 0 means that nothing failed.
  if (n < size && std::ferror(s->file) && s->err == 0) s->err = errno != 0 ? errno : EIO;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK write_stream(voidpf, voidpf stream, const void* buf, uLong size) {
  ZipStream* s = as_stream(stream);
  const std::size_t n = std::fwrite(buf, 1, size, s->file);
  if (n < size && s->err == 0) s->err = errno != 0 ? errno : EIO;
  return static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK tell_stream(voidpf, voidpf stream) {
  const off_t at = ::ftello(as_stream(stream)->file);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK seek_stream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ZipStream* s = as_stream(stream);
  int whence = SEEK_SET;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) whence = SEEK_CUR;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) whence = SEEK_END;
  if (::fseeko(s->file, static_cast<off_t>(offset), whence) != 0) {
    if (s->err == 0) s->err = errno;
    return -1;
  }
  return 0;
}

int ZCALLBACK close_stream(voidpf, voidpf stream) {
  ZipStream* s = as_stream(stream);
  // Buffered writes may fail only now, so they are flushed while the error can still be recorded.
  if (std::fflush(s->file) != 0 && s->err == 0) s->err = errno;
  // A stream that is not owned stays open for its owner. An owned one is cleared, so that later
  // cleanup does not close it again.
  if (s->owns_file) {
    std::fclose(s->file);
    s->file = nullptr;
  }
  return s->err == 0 ? 0 : -1;
}

int ZCALLBACK error_stream(voidpf, voidpf stream) {
  ZipStream* s = as_stream(stream);
  return s->err != 0 || (s->file != nullptr && std::ferror(s->file)) ? 1 : 0;
}

// What one read of the file brings in: the end record (searched within the last 64 KiB
// and a comment), a small book's whole directory, or the first entries of a large one.
constexpr std::uint64_t kWindow = 64 * 1024;

// Up to `size` bytes at `at`; fewer only at the end of the file. -1 on failure, with
// the errno kept.
ssize_t read_at(ZipStream* s, char* out, std::size_t size, std::uint64_t at) {
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the descriptor's own offset alone, so raw reads of the same descriptor do not
    // disturb this one.
    const ssize_t n = ::pread(s->fd, out + got, size - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (s->err == 0) s->err = errno != 0 ? errno : EIO;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Copies from the window while it covers the position and refills it otherwise. In a file of
// 1,000,000 bytes, a read at 990,000 loads from 934,464 to the end, so a later step back to the
// directory is often served from memory. A file of up to 64 KiB is loaded whole from offset 0.
uLong ZCALLBACK read_file(voidpf, voidpf stream, void* buf, uLong size) {
  ZipStream* s = as_stream(stream);
  char* out = static_cast<char*>(buf);
  uLong done = 0;
  while (done < size) {
    const std::uint64_t window_end = s->window_start + s->window.size();
    if (s->position >= s->window_start && s->position < window_end) {
      const auto n = static_cast<uLong>(std::min<std::uint64_t>(window_end - s->position, size - done));
      std::memcpy(out + done, s->window.data() + (s->position - s->window_start), n);
      done += n;
      s->position += n;
      continue;
    }
    // Near the end, the window ends at the end: the directory lies before the end record.
    const std::uint64_t start = std::min(s->position, s->size > kWindow ? s->size - kWindow : 0);
    s->window.resize(kWindow);
    const ssize_t n = read_at(s, s->window.data(), kWindow, start);
    // After a failure or at the end of the file the window is left empty, never holding stale
    // bytes; read_at has already recorded the errno.
    s->window.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    s->window_start = start;
    // Without this stop, a position the new window does not reach would reload the same bytes
    // forever.
    if (start + s->window.size() <= s->position) break;  // at or past the end
  }
  return done;
}

uLong ZCALLBACK refuse_write(voidpf, voidpf stream, const void*, uLong) {
  ZipStream* s = as_stream(stream);
  if (s->err == 0) s->err = EBADF;  // opened for reading only
  return 0;
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream) { return as_stream(stream)->position; }

// Only moves the position, with no system call and no range check; a position past the end shows
// up as a read of 0 bytes.
long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ZipStream* s = as_stream(stream);
  // Offsets wrap as the unsigned numbers minizip passes; a negative move is one that wraps.
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) s->position += offset;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) s->position = s->size + offset;
  else s->position = offset;
  return 0;
}

int ZCALLBACK close_file(voidpf, voidpf stream) {
  ZipStream* s = as_stream(stream);
  if (s->fd >= 0) {
    ::close(s->fd);
    // minizip also closes the stream when it fails to open an archive, so the mark tells the owner
    // that nothing is left to close.
    s->fd = -1;
  }
  return s->err == 0 ? 0 : -1;
}

int ZCALLBACK error_file(voidpf, voidpf stream) { return as_stream(stream)->err != 0 ? 1 : 0; }

}  // namespace

zlib_filefunc64_def zip_file_functions() {
  zlib_filefunc64_def f{};
  f.zopen64_file = open_stream;
  f.zread_file = read_file;
  f.zwrite_file = refuse_write;
  f.ztell64_file = tell_file;
  f.zseek64_file = seek_file;
  f.zclose_file = close_file;
  f.zerror_file = error_file;
  f.opaque = nullptr;
  return f;
}

zlib_filefunc64_def zip_stream_functions() {
  zlib_filefunc64_def f{};
  f.zopen64_file = open_stream;
  f.zread_file = read_stream;
  f.zwrite_file = write_stream;
  f.ztell64_file = tell_stream;
  f.zseek64_file = seek_stream;
  f.zclose_file = close_stream;
  f.zerror_file = error_stream;
  f.opaque = nullptr;
  return f;
}

// UNZ_EOF has the same value as UNZ_OK, 0, so callers pass only codes they already know to be
// failures.
std::string zip_status_text(int code) {
  switch (code) {
    case UNZ_ERRNO: return "the file cannot be read or written";
    case UNZ_EOF: return "unexpected end of the archive";
    case UNZ_PARAMERROR: return "invalid request to the zip library";
    case UNZ_BADZIPFILE: return "the archive is damaged";
    case UNZ_INTERNALERROR: return "internal failure of the zip library";
    case UNZ_CRCERROR: return "the checksum does not match";
    case Z_DATA_ERROR: return "the compressed data is damaged";
    case Z_MEM_ERROR: return "out of memory";
    case Z_STREAM_ERROR: return "the compressed stream is invalid";
    case Z_BUF_ERROR: return "the compressed data ends early";
    default: return "zip failure " + std::to_string(code);
  }
}

Error zip_failure(int code, const ZipStream& stream) {
  if (stream.err != 0) return Error::io_errno(stream.err);
  return Error::zip(zip_status_text(code));
}

}  // namespace velnor::files::detail
