/*
 * Opens a zip archive from a path or from memory, lists its central directory once, and then
 * serves entries by index. Both ways of opening hand a Handle to `list`, which fills `entries_`
 * and the handle's `positions` in step, so one index is good for both. Reads go through go_to and
 * minizip, which keeps a single current entry: a sink must not open another entry of the same
 * reader while it is being fed. Entries whose method minizip refuses are located from their
 * headers with pread instead.
 */
#include "files/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <limits>

#include <unzip.h>

#include "files/regular.hpp"
#include "files/utf8.hpp"
#include "files/zip_io.hpp"

namespace velnor::files {

using detail::zip_failure;

namespace {

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kCp437High = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

constexpr std::size_t kChunk = 1 << 16;
// too_many_entries recognises this failure by its text, so both places must use this constant.
constexpr std::string_view kTooManyEntries = "it lists too many entries";

}  // namespace

// Takes the whole name as UTF-8 when it is valid, without consulting the entry's flags, and
// otherwise maps each high byte through the table: 0x82 is index 2, U+00E9, so "caf" and 0x82 give
// "café".
std::string decode_entry_name(std::string_view raw) {
  if (valid_utf8(raw)) return std::string(raw);
  std::string out;
  // An estimate only: accented letters take two bytes in UTF-8, box-drawing characters three.
  out.reserve(raw.size() * 2);
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out.push_back(ch);
    else append_utf8(out, kCp437High[c - 0x80]);
  }
  return out;
}

// Owns the archive's stream and minizip's state. minizip keeps the address of `stream`, so the
// handle lives on the heap and stays in place when a ZipReader is moved.
struct ZipReader::Handle {
  detail::ZipStream stream;
  unzFile zip = nullptr;
  std::vector<unz64_file_pos> positions;
  ~Handle() {
    // If minizip never opened the archive, its close callback may already have cleared `file` or
    // `fd`; only what is still set is closed here.
    if (zip != nullptr) unzClose(zip);  // closes the stream too
    else if (stream.file != nullptr) std::fclose(stream.file);
    else if (stream.fd >= 0) ::close(stream.fd);
  }
};

// The source is left without a handle: it may be destroyed or assigned to, but its entries can no
// longer be read.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : handle_(other.handle_), entries_(std::move(other.entries_)) {
  other.handle_ = nullptr;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  // Assigning a reader to itself would otherwise delete the handle it is about to keep.
  if (this != &other) {
    delete handle_;
    handle_ = other.handle_;
    entries_ = std::move(other.entries_);
    other.handle_ = nullptr;
  }
  return *this;
}

ZipReader::~ZipReader() { delete handle_; }

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  // A pipe or a device in the place of a book would hold the open or the reads.
  auto opened = open_for_reading(path);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    return Error::io_errno(err);
  }
  // Read by offset: the directory and the entries' headers are reached without a
  // system call for each move.
  auto* handle = new Handle;
  handle->stream.fd = fd;
  handle->stream.size = static_cast<std::uint64_t>(st.st_size);
  // The temporary reader owns the handle before listing starts, so every failure inside `list`
  // closes the descriptor. The maximum value means that the number of entries is not bounded here.
  return list(ZipReader(handle), std::numeric_limits<std::uint64_t>::max());
}

// The stream reads straight from `bytes` without copying them, so they must outlive the reader.
Result<ZipReader> ZipReader::open_memory(std::string_view bytes, std::uint64_t max_entries) {
  // An archive holds at least its end record; fmemopen refuses an empty buffer.
  if (bytes.size() < 22) return Error::zip("it is not a readable zip archive");
  // Opened for reading only: the cast never leads to a write.
  std::FILE* file = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (file == nullptr) return Error::io_errno(errno);
  auto* handle = new Handle;
  handle->stream.file = file;
  handle->stream.owns_file = true;
  return list(ZipReader(handle), max_entries);
}

bool ZipReader::too_many_entries(const Error& failure) {
  return failure.kind() == Error::Kind::Zip && failure.text() == kTooManyEntries;
}

// Takes the reader by value: an early return destroys it and closes the archive, so no failure
// path needs cleanup of its own.
Result<ZipReader> ZipReader::list(ZipReader reader, std::uint64_t max_entries) {
  Handle* handle = reader.handle_;
  zlib_filefunc64_def functions =
      handle->stream.file != nullptr ? detail::zip_stream_functions() : detail::zip_file_functions();
  // minizip copies the table of functions, so a local one is enough, but it keeps the stream's
  // address.
  handle->zip = unzOpen2_64(&handle->stream, &functions);
  // A null result carries no status; the recorded errno is what tells a disk failure from a file
  // that is not a zip.
  if (handle->zip == nullptr) {
    if (handle->stream.err != 0) return Error::io_errno(handle->stream.err);
    return Error::zip("it is not a readable zip archive");
  }

  unz_global_info64 global{};
  if (const int rc = unzGetGlobalInfo64(handle->zip, &global); rc != UNZ_OK)
    return zip_failure(rc, handle->stream);
  // An empty archive is valid and has no first entry to go to, so it ends here with an empty list.
  if (global.number_entry == 0) return reader;
  // The listing below runs as long as the directory says; bound it before it starts.
  if (global.number_entry > max_entries) return Error::zip(std::string(kTooManyEntries));

  int rc = unzGoToFirstFile(handle->zip);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    // The first call asks for the lengths alone; the second fills strings of exactly those sizes.
    rc = unzGetCurrentFileInfo64(handle->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) break;
    ZipEntryInfo entry;
    entry.raw_name.resize(info.size_filename);
    entry.central_extra.resize(info.size_file_extra);
    entry.comment.resize(info.size_file_comment);
    rc = unzGetCurrentFileInfo64(handle->zip, &info, entry.raw_name.data(),
                                 static_cast<uLong>(entry.raw_name.size()),
                                 entry.central_extra.data(),
                                 static_cast<uLong>(entry.central_extra.size()),
                                 entry.comment.data(), static_cast<uLong>(entry.comment.size()));
    if (rc != UNZ_OK) break;
    entry.name = decode_entry_name(entry.raw_name);
    entry.compressed_size = info.compressed_size;
    entry.uncompressed_size = info.uncompressed_size;
    entry.crc = static_cast<std::uint32_t>(info.crc);
    entry.dos_date = static_cast<std::uint32_t>(info.dosDate);
    entry.method = static_cast<std::uint16_t>(info.compression_method);
    entry.flag = static_cast<std::uint16_t>(info.flag);
    entry.version_made_by = static_cast<std::uint16_t>(info.version);
    entry.version_needed = static_cast<std::uint16_t>(info.version_needed);
    entry.internal_attributes = static_cast<std::uint16_t>(info.internal_fa);
    entry.external_attributes = static_cast<std::uint32_t>(info.external_fa);
    // Remembering the place in the directory lets go_to jump straight to an entry instead of
    // walking from the first. It is pushed together with the entry to keep the indexes equal.
    unz64_file_pos pos{};
    rc = unzGetFilePos64(handle->zip, &pos);
    if (rc != UNZ_OK) break;
    handle->positions.push_back(pos);
    reader.entries_.push_back(std::move(entry));
    // A directory that declares 65,535 entries is read on until it ends (a writer that
    // overflowed the count): the bound holds there too.
    if (reader.entries_.size() > max_entries) return Error::zip(std::string(kTooManyEntries));
    rc = unzGoToNextFile(handle->zip);
  }
  // Reaching the end of the list is the one normal way out of the loop; any other status means
  // that the listing is incomplete, and no partial list is returned.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return zip_failure(rc, handle->stream);
  return reader;
}

// Compares the decoded name exactly, case included. When names repeat, the first in directory
// order is found.
std::optional<std::size_t> ZipReader::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return std::nullopt;
}

// Makes the entry minizip's current one, which must happen before each opening, since earlier
// calls may have left another entry current.
Status ZipReader::go_to(std::size_t index) {
  if (index >= handle_->positions.size()) return Error::zip("no such entry");
  if (const int rc = unzGoToFilePos64(handle_->zip, &handle_->positions[index]); rc != UNZ_OK)
    return zip_failure(rc, handle_->stream);
  return {};
}

namespace {

// Reads a little-endian number of at most four bytes, from the last byte down: 50 4B 03 04 gives
// 0x04034B50.
std::uint32_t le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Fills `out` completely or fails. The file ending early counts as damage, because callers ask
// only for bytes that the headers promise.
Status pread_exactly(int fd, char* out, std::size_t size, std::uint64_t at) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io_errno(errno);
    }
    if (n == 0) return Error::zip("the archive is damaged");
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// The local header offset recorded in a zip64 extra field, when the central record
// says the 32-bit field overflowed.
std::optional<std::uint64_t> zip64_offset(std::string_view extra, const ZipEntryInfo& entry) {
  std::size_t at = 0;
  // Each field is a two-byte id, a two-byte size and then its body; the walk needs a whole
  // four-byte head to go on.
  while (at + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const std::size_t id = le(p, 2);
    const std::size_t size = le(p + 2, 2);
    // A body that runs past the extra data makes the rest unreadable, so the walk stops there.
    if (at + 4 + size > extra.size()) return std::nullopt;
    if (id == 0x0001) {
      // minizip has already widened the sizes in `entry`, so they are compared with >=. For 5 GiB
      // stored as 3 GiB, only the uncompressed size is present here, and the offset starts 8 bytes
      // into the body.
      std::size_t field = at + 4;
      // The sizes come first, each only when its 32-bit field overflowed.
      if (entry.uncompressed_size >= 0xFFFFFFFFu) field += 8;
      if (entry.compressed_size >= 0xFFFFFFFFu) field += 8;
      // The offset must fit inside this field, not merely inside the extra data, or bytes of the
      // next field would be read as part of it.
      if (field + 8 > at + 4 + size) return std::nullopt;
      std::uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(extra[field + static_cast<std::size_t>(i)]);
      return v;
    }
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace

// Tells which entries minizip will open raw, not which can be decompressed: 12, bzip2 in the zip
// format, passes here but is refused by check_readable.
bool ZipReader::zip_library_opens(std::size_t index) const {
  const std::uint16_t method = entries_.at(index).method;
  return method == 0 || method == Z_DEFLATED || method == 12;
}

// Where the entry's compressed bytes lie, read from its headers directly: the zip
// library refuses to open an entry of a method it does not know, even raw.
Result<ZipReader::RawLocation> ZipReader::locate_directly(std::size_t index) {
  const ZipEntryInfo& entry = entries_.at(index);
  const int fd = descriptor();
  // The fixed part of a central record is 46 bytes; the local header's offset is its last field,
  // at 42.
  unsigned char central[46];
  VELNOR_TRY(pread_exactly(fd, reinterpret_cast<char*>(central), sizeof central,
                           handle_->positions.at(index).pos_in_zip_directory));
  // The signature is checked before any other field is believed.
  if (le(central, 4) != 0x02014b50u) return Error::zip("the archive is damaged");
  std::uint64_t local = le(central + 42, 4);
  // All ones means that the real offset did not fit in 32 bits and stands in the zip64 extra
  // field.
  if (local == 0xFFFFFFFFu) {
    auto wide = zip64_offset(entry.central_extra, entry);
    if (!wide) return Error::zip("the archive is damaged");
    local = *wide;
  }
  unsigned char header[30];
  VELNOR_TRY(pread_exactly(fd, reinterpret_cast<char*>(header), sizeof header, local));
  // The local header must carry its own signature and repeat the directory's method; otherwise the
  // offset leads to something else.
  if (le(header, 4) != 0x04034b50u || le(header + 8, 2) != entry.method) {
    return Error::zip("the archive is damaged");
  }
  // The local lengths are used because the local extra field may differ in size from the central
  // one.
  const std::uint32_t name_length = le(header + 26, 2);
  const std::uint32_t extra_length = le(header + 28, 2);
  RawLocation location;
  location.local_extra.resize(extra_length);
  if (extra_length > 0) {
    VELNOR_TRY(pread_exactly(fd, location.local_extra.data(), extra_length, local + 30 + name_length));
  }
  // A header at 1000 with a name of 8 bytes and 20 bytes of extra data puts the data at 1000 + 30
  // + 8 + 20 = 1058.
  location.data_offset = local + 30 + name_length + extra_length;
  return location;
}

// Opening the entry raw makes minizip compare the local header with the directory without
// decompressing anything; for other methods locate_directly makes its own checks.
Status ZipReader::check_local_header(std::size_t index) {
  if (!zip_library_opens(index)) {
    auto location = locate_directly(index);
    if (!location) return std::move(location).error();
    return {};
  }
  VELNOR_TRY(go_to(index));
  int method = 0;
  int level = 0;
  if (const int rc = unzOpenCurrentFile2(handle_->zip, &method, &level, 1); rc != UNZ_OK)
    return zip_failure(rc, handle_->stream);
  unzCloseCurrentFile(handle_->zip);
  return {};
}

// Decides from the directory alone, before anything is opened. An index out of range throws from
// `at`.
Status ZipReader::check_readable(std::size_t index) const {
  const ZipEntryInfo& entry = entries_.at(index);
  if (entry.encrypted()) return Error::zip("it is encrypted");
  if (entry.method != 0 && entry.method != Z_DEFLATED)
    return Error::zip("it uses the unsupported compression method " + std::to_string(entry.method));
  return {};
}

// Feeds the sink chunk by chunk, before the checksum is known: what it received counts as verified
// only once this returns success.
Status ZipReader::stream(std::size_t index, std::uint64_t limit,
                         const std::function<Status(std::string_view chunk)>& sink) {
  VELNOR_TRY(check_readable(index));
  const ZipEntryInfo& entry = entries_[index];
  if (entry.uncompressed_size > limit) return Error::zip("it is too big");
  VELNOR_TRY(go_to(index));
  if (const int rc = unzOpenCurrentFile(handle_->zip); rc != UNZ_OK)
    return zip_failure(rc, handle_->stream);
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  Status status;
  for (;;) {
    const int n = unzReadCurrentFile(handle_->zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      // Every failure to read is Io here, damaged data included, whereas read_capped lets
      // zip_failure choose the kind.
      status = handle_->stream.err != 0 ? Error::io_errno(handle_->stream.err)
                                        : Error::io(detail::zip_status_text(n));
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The bytes really produced are counted too, so that the limit does not rest on the declared
    // size alone.
    if (total > limit) {
      status = Error::zip("it is too big");
      break;
    }
    status = sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // A failure from the sink ends the reading and is returned unchanged.
    if (!status) break;
  }
  // The checksum is only checked when the whole declared size was read.
  if (status && total != entry.uncompressed_size)
    status = Error::io("the data is shorter than its declared size");
  // Closed after failures as well, so that the entry does not stay open; the checksum result is
  // used only if nothing failed earlier.
  const int closed = unzCloseCurrentFile(handle_->zip);
  if (status && closed != UNZ_OK) status = Error::io(detail::zip_status_text(closed));
  return status;
}

// An entry longer than `cap` is a failure here and nothing is returned, while read_capped returns
// its beginning.
Result<std::string> ZipReader::read_all(std::size_t index, std::uint64_t cap) {
  std::string out;
  VELNOR_TRY(stream(index, cap, [&out](std::string_view chunk) -> Status {
    out.append(chunk);
    return {};
  }));
  return out;
}

Result<ZipReader::CappedRead> ZipReader::read_capped(std::size_t index, std::uint64_t limit) {
  VELNOR_TRY(check_readable(index));
  VELNOR_TRY(go_to(index));
  if (const int rc = unzOpenCurrentFile(handle_->zip); rc != UNZ_OK)
    return zip_failure(rc, handle_->stream);
  CappedRead out;
  // Reserve what the entry declares, never more than the limit: the declaration may lie.
  out.bytes.reserve(static_cast<std::size_t>(std::min(entries_[index].uncompressed_size, limit)));
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  Status status;
  for (;;) {
    // One byte past the limit is enough to know that the entry is longer.
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), limit + 1 - total);
    const int n = unzReadCurrentFile(handle_->zip, buffer.data(), static_cast<unsigned>(want));
    if (n < 0) {
      status = zip_failure(n, handle_->stream);
      break;
    }
    if (n == 0) break;
    const auto got = static_cast<std::uint64_t>(n);
    // With a limit of 100, an entry of 150 bytes yields 101 at first: 100 are kept and over_limit
    // is set. An entry of exactly 100 bytes is followed by a read of 0 and is complete.
    if (total + got > limit) {
      out.bytes.append(buffer.data(), static_cast<std::size_t>(limit - total));
      out.over_limit = true;
      break;
    }
    out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    total += got;
  }
  // A cut entry was left unread on purpose, so neither its length nor its checksum is judged; the
  // bytes returned with over_limit are unverified.
  if (status && !out.over_limit && total != entries_[index].uncompressed_size)
    status = Error::zip("the data is shorter than its declared size");
  // Closing an entry read to its end verifies its checksum.
  const int closed = unzCloseCurrentFile(handle_->zip);
  if (status && !out.over_limit && closed != UNZ_OK) status = zip_failure(closed, handle_->stream);
  if (!status) return std::move(status).error();
  return out;
}

// Decompresses the entry and drops the data, which leaves the checks of `stream`: limit, declared
// size and checksum.
Status ZipReader::read_through(std::size_t index, std::uint64_t limit) {
  return stream(index, limit, [](std::string_view) -> Status { return {}; });
}

// Finds where the compressed bytes start without reading them. The entry is opened raw only for
// minizip to work out the offset, and it is closed again on each path.
Result<ZipReader::RawLocation> ZipReader::raw_location(std::size_t index) {
  if (!zip_library_opens(index)) return locate_directly(index);
  VELNOR_TRY(go_to(index));
  int method = 0;
  int level = 0;
  if (const int rc = unzOpenCurrentFile2(handle_->zip, &method, &level, 1); rc != UNZ_OK)
    return zip_failure(rc, handle_->stream);
  RawLocation location;
  location.data_offset = unzGetCurrentFileZStreamPos64(handle_->zip);
  // Without a buffer, the call returns the size of the local extra field; zero or a negative
  // status leaves local_extra empty.
  const int size = unzGetLocalExtrafield(handle_->zip, nullptr, 0);
  if (size > 0) {
    location.local_extra.resize(static_cast<std::size_t>(size));
    if (unzGetLocalExtrafield(handle_->zip, location.local_extra.data(),
                              static_cast<unsigned>(size)) != size) {
      unzCloseCurrentFile(handle_->zip);
      return zip_failure(UNZ_ERRNO, handle_->stream);
    }
  }
  unzCloseCurrentFile(handle_->zip);
  return location;
}

// The descriptor is lent: it belongs to the reader and is closed with it. Reads by offset need an
// archive opened from a path, since a stream from fmemopen has no descriptor and fileno gives -1.
int ZipReader::descriptor() const {
  return handle_->stream.file != nullptr ? ::fileno(handle_->stream.file) : handle_->stream.fd;
}

}  // namespace velnor::files
