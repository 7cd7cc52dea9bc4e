/*
 * Writes a zip archive front to back on one descriptor: the new entries, then the entries carried
 * raw from the archive at the same path, then the central directory. Since the output never seeks
 * back, an entry's checksum and sizes must be known before its header goes out. ArchiveOut
 * enforces that order: begin appends a local header and keeps a Written record, data appends the
 * content, and finish, called last, turns the records into the directory. The carrying step reads
 * the old archive through ZipReader and decides, entry by entry, what is copied, skipped, reported
 * or fatal.
 */
#include "files/zip_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include <zlib.h>

#include "error/quote.hpp"
#include "files/utf8.hpp"
#include "files/zip_reader.hpp"

namespace velnor::files {
namespace {

// The date sits in the upper 16 bits: year 0 counts from 1980, month 1 is shifted by 5 and day 1
// is added, so the value is 33 << 16, or 0x00210000. The time in the lower half is zero, which
// makes the output of new entries independent of the clock.
constexpr std::uint32_t kEarliestDosDate = (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kCopyChunk = 1 << 20;

// What the central directory records of one written entry.
struct Written {
  std::string name;
  std::string extra;
  std::string comment;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = kVersionNeeded;
  std::uint16_t flag = 0;
  std::uint16_t method = 0;
  std::uint32_t dos_date = kEarliestDosDate;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  // Position of the entry's local header in the archive, filled in by begin.
  std::uint64_t offset = 0;
};

// Little-endian, whatever the machine: 0x1234 goes out as 34 12. Higher bits are dropped without
// notice, so callers must check ranges first, as begin and finish do.
void put16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

// The zip64 field (id 1) describes the old archive's sizes and offsets; the copy
// records its own in the 32-bit fields, so the field is dropped.
std::string without_zip64_field(std::string_view extra) {
  // Walks the fields, each a 2-byte id, a 2-byte size and that many bytes of content. A field with
  // id 1 and size 8 is stepped over as 12 bytes; the others are copied with their headers.
  std::string out;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(extra[at + k]); };
    const std::size_t id = byte(0) | (static_cast<std::size_t>(byte(1)) << 8);
    const std::size_t size = byte(2) | (static_cast<std::size_t>(byte(3)) << 8);
    // A size that runs past the end means the field boundaries are lost, so the walk stops and the
    // rest is kept whole.
    if (at + 4 + size > extra.size()) break;
    if (id != 0x0001) out.append(extra.substr(at, 4 + size));
    at += 4 + size;
  }
  out.append(extra.substr(at));  // a malformed tail is kept as it was
  return out;
}

// crc32_z takes a size_t length, so content beyond 4 GiB needs no splitting here. The call with a
// null pointer yields the starting value.
std::uint32_t crc_of(std::string_view data) {
  uLong crc = crc32_z(0, nullptr, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
  return static_cast<std::uint32_t>(crc);
}

// Raw Deflate at level 6, as zip readers expect it.
Result<std::string> deflate_raw(std::string_view data) {
  z_stream z{};
  // Negative window bits ask zlib for a bare Deflate stream, without the zlib header and trailer
  // that a zip entry must not contain.
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Error::zip("the compressor cannot start");
  std::string out;
  std::vector<char> buffer(1 << 18);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  std::size_t in_left = data.size();
  int rc = Z_OK;
  // Z_BUF_ERROR only says that no progress was possible with the buffers given; the next turn
  // offers an empty output buffer, so it does not end the loop.
  while (rc == Z_OK || rc == Z_BUF_ERROR) {
    if (z.avail_in == 0 && in_left > 0) {
      // avail_in is narrower than size_t, so input is handed over in slices of at most 1 GiB: 2.5
      // GiB goes in as 1, 1 and 0.5. deflate advances next_in itself, so it is set only once.
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
      in_left -= z.avail_in;
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    // in_left reaches 0 once the last slice is handed over, even if not yet consumed. From then on
    // each call passes Z_FINISH, which zlib requires until it reports the stream end. Empty input
    // finishes from the first call.
    rc = deflate(&z, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  }
  // Released before the result is checked, so the failure return frees the compressor too.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Error::zip("the compressor failed");
  return out;
}

// The new archive, written straight into the temporary file. Headers are
// gathered in a buffer; entry data goes to the descriptor without a copy.
class ArchiveOut {
 public:
  // The descriptor is borrowed: this class writes to it but does not close it.
  explicit ArchiveOut(int fd) : fd_(fd) {}

  // Content to be deflated is compressed whole in memory first, because the header in front of it
  // carries the compressed size.
  Status add_new(const ZipEntry& entry) {
    Written w;
    w.name = entry.name;
    const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The flag marks names that need UTF-8 to be read properly. ASCII names do not need it, and
    // bytes that are not valid UTF-8 must not claim it, so both get 0.
    w.flag = !ascii && valid_utf8(entry.name) ? kUtf8NameFlag : 0;
    w.method = entry.stored ? 0 : Z_DEFLATED;
    w.crc = crc_of(entry.data);
    w.uncompressed = entry.data.size();
    if (entry.stored) {
      w.compressed = entry.data.size();
      VELNOR_TRY(begin(w, {}));
      return data(entry.data);
    }
    auto packed = deflate_raw(entry.data);
    if (!packed) return std::move(packed).error();
    w.compressed = packed->size();
    VELNOR_TRY(begin(w, {}));
    return data(*packed);
  }

  // The old entry's compressed bytes, read from `in` at `at`, with its metadata as it was.
  Status add_raw(const ZipEntryInfo& old, const ZipReader::RawLocation& location, int in) {
    Written w;
    // The stored bytes, not the decoded name: the old flag is kept as well, and the two must go on
    // agreeing.
    w.name = old.raw_name;
    w.extra = without_zip64_field(old.central_extra);
    w.comment = old.comment;
    w.version_made_by = old.version_made_by;
    w.version_needed = old.version_needed;
    // A data descriptor would follow the compressed bytes, but the copy stops right after them and
    // begin puts checksum and sizes in the header. The other bits, such as encryption, still
    // describe the copied bytes.
    w.flag = static_cast<std::uint16_t>(old.flag & ~kDataDescriptorFlag);
    w.method = old.method;
    w.dos_date = old.dos_date;
    w.crc = old.crc;
    w.compressed = old.compressed_size;
    w.uncompressed = old.uncompressed_size;
    w.internal_attributes = old.internal_attributes;
    w.external_attributes = old.external_attributes;
    VELNOR_TRY(begin(w, without_zip64_field(location.local_extra)));
    VELNOR_TRY(flush());
    // Sized to the entry up to 1 MiB: 1000 bytes compressed get a 1000-byte buffer, 5 MiB get 1
    // MiB. An empty entry gets one byte and skips the loop.
    std::vector<char> buffer(std::min<std::uint64_t>(kCopyChunk, std::max<std::uint64_t>(old.compressed_size, 1)));
    std::uint64_t left = old.compressed_size;
    auto at = static_cast<off_t>(location.data_offset);
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      // pread takes its own offset, so the file position of the descriptor, which belongs to the
      // reader, does not move. A short read is fine: `left` and `at` advance by what arrived.
      const ssize_t n = ::pread(in, buffer.data(), want, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::io_errno(errno);
      }
      if (n == 0) return Error::zip("the archive ends inside the entry");
      VELNOR_TRY(data(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
      left -= static_cast<std::uint64_t>(n);
      at += n;
    }
    return {};
  }

  // The central directory and its end record.
  Status finish() {
    // The end record holds the count in 16 bits.
    if (written_.size() > 0xFFFF) return Error::zip("the archive holds more than 65535 entries");
    // Bytes already written plus bytes still buffered give the true position: 10,000 written and
    // 60 pending put the directory at 10,060.
    const std::uint64_t central_at = offset_ + pending_.size();
    for (const Written& w : written_) {
      put32(pending_, 0x02014b50u);
      put16(pending_, w.version_made_by);
      put16(pending_, w.version_needed);
      put16(pending_, w.flag);
      put16(pending_, w.method);
      put32(pending_, w.dos_date);
      put32(pending_, w.crc);
      put32(pending_, w.compressed);
      put32(pending_, w.uncompressed);
      put16(pending_, w.name.size());
      put16(pending_, w.extra.size());
      put16(pending_, w.comment.size());
      put16(pending_, 0);
      put16(pending_, w.internal_attributes);
      put32(pending_, w.external_attributes);
      put32(pending_, w.offset);
      pending_ += w.name;
      pending_ += w.extra;
      pending_ += w.comment;
    }
    const std::uint64_t central_size = offset_ + pending_.size() - central_at;
    // Must come before the end record, whose 32-bit fields would silently cut larger values.
    if (central_at > kMax32 || central_size > kMax32) return Error::zip("the archive is larger than 4 GiB");
    put32(pending_, 0x06054b50u);
    put16(pending_, 0);
    put16(pending_, 0);
    put16(pending_, written_.size());
    put16(pending_, written_.size());
    put32(pending_, central_size);
    put32(pending_, central_at);
    put16(pending_, 0);
    return flush();
  }

 private:
  // All limits are checked before anything is appended, so a refused entry leaves no header and no
  // record behind. After success the caller must supply exactly w.compressed bytes through data.
  Status begin(Written w, std::string_view local_extra) {
    if (w.compressed > kMax32 || w.uncompressed > kMax32 || offset_ + pending_.size() > kMax32)
      return Error::zip("the archive is larger than 4 GiB");
    if (w.name.size() > 0xFFFF || w.extra.size() > 0xFFFF || w.comment.size() > 0xFFFF ||
        local_extra.size() > 0xFFFF)
      return Error::zip("a name or field of the entry is too long");
    // Taken before the header's first byte is appended, as the directory must point at the start
    // of the header.
    w.offset = offset_ + pending_.size();
    put32(pending_, 0x04034b50u);
    put16(pending_, w.version_needed);
    put16(pending_, w.flag);
    put16(pending_, w.method);
    put32(pending_, w.dos_date);
    put32(pending_, w.crc);
    put32(pending_, w.compressed);
    put32(pending_, w.uncompressed);
    put16(pending_, w.name.size());
    put16(pending_, local_extra.size());
    pending_ += w.name;
    pending_ += local_extra;
    written_.push_back(std::move(w));
    return {};
  }

  // Pieces below 4096 bytes join the buffer, sparing a system call each. Larger ones go straight
  // out, but only after a flush, or they would land ahead of the headers that precede them. Either
  // way the caller may reuse its memory on return.
  Status data(std::string_view bytes) {
    if (bytes.size() < 4096) {
      pending_ += bytes;
      return {};
    }
    VELNOR_TRY(flush());
    VELNOR_TRY(write_all(fd_, bytes));
    offset_ += bytes.size();
    return {};
  }

  Status flush() {
    VELNOR_TRY(write_all(fd_, pending_));
    offset_ += pending_.size();
    pending_.clear();
    return {};
  }

  int fd_;
  // Bytes already written. Together with pending_.size() it gives the next position in the
  // archive, a sum that flush leaves unchanged.
  std::uint64_t offset_ = 0;
  std::string pending_;
  std::vector<Written> written_;
};

void report_left_out(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Lenient: one line on standard error, the write goes on. Strict: CarryFailed.
Status refuse(bool lenient, const std::string& reason) {
  if (!lenient) return Error::carry_failed(reason);
  report_left_out("an entry of the old archive is left out: " + reason);
  return {};
}

// Must run after the new entries are added, since they take precedence and use up the limits
// first. Problems found before copying go through refuse: strict mode returns its error, lenient
// mode moves on to the next entry.
Status carry(ArchiveOut& out, const std::filesystem::path& path,
             const std::vector<ZipEntry>& entries, const CarryRules& rules) {
  auto opened = ZipReader::open(path);
  if (!opened) {
    const Error& error = opened.error();
    // No old file means nothing to carry, which is a success even in strict mode.
    if (error == Error::io_errno(ENOENT)) return {};
    if (error.kind() == Error::Kind::Io)
      return refuse(rules.lenient, "the old file cannot be opened: " + error.text());
    return refuse(rules.lenient, "the old file is not a readable archive: " + error.text());
  }
  ZipReader& old = *opened;

  std::set<std::string, std::less<>> new_names;
  std::uint64_t count = entries.size();
  std::uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    new_names.insert(entry.name);
    total += entry.data.size();
  }
  std::set<std::string, std::less<>> carried;

  for (std::size_t i = 0; i < old.entries().size(); ++i) {
    const ZipEntryInfo& entry = old.entries()[i];
    // Precedes the name and keep tests, so in strict mode a bad header fails the write even for an
    // entry that would have been replaced.
    if (Status header = old.check_local_header(i); !header) {
      VELNOR_TRY(refuse(rules.lenient,
                        "entry " + std::to_string(i) + " cannot be read: " + header.error().text()));
      continue;
    }
    // Names always decode: valid UTF-8 as it is, anything else through code page 437.
    const std::string& name = entry.name;
    // The first of several old entries with one name wins. Names enter `carried` only after a
    // successful copy, so when the first is left out as damaged, a later one can still be taken.
    if (new_names.contains(name) || carried.contains(name)) continue;
    if (rules.keep && !rules.keep(name)) continue;

    const std::uint64_t size = entry.uncompressed_size;
    // With max_entries at 256, a count of 255 admits one more entry and 256 admits none. A refused
    // entry adds nothing to the totals, so a smaller one later may still fit.
    if (count + 1 > rules.max_entries || size > rules.max_entry || total + size > rules.max_total) {
      VELNOR_TRY(refuse(rules.lenient, "the entry " + velnor::quoted(name) + " breaks a limit of the archive"));
      continue;
    }
    // An entry of another method, or encrypted, is carried raw as it is: it cannot be
    // read here, so it is not checked either.
    if (rules.lenient && old.check_readable(i)) {
      if (Status sound = old.read_through(i, rules.max_entry); !sound) {
        report_left_out("the entry " + velnor::quoted(name) + " is damaged and is left out: " +
                        sound.error().text());
        continue;
      }
    }
    auto location = old.raw_location(i);
    if (!location) {
      VELNOR_TRY(refuse(rules.lenient, "the entry " + velnor::quoted(name) +
                                           " cannot be read: " + location.error().text()));
      continue;
    }
    // Fatal in lenient mode too: the header and part of the data may already be in the output, and
    // cannot be taken back.
    if (Status copied = out.add_raw(entry, *location, old.descriptor()); !copied)
      return Error::carry_failed("the entry " + velnor::quoted(name) + " cannot be copied: " +
                                 copied.error().text());
    carried.insert(name);
    count += 1;
    total += size;
  }
  return {};
}

Status write_archive(int fd, const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                     const std::optional<CarryRules>& rules) {
  ArchiveOut out(fd);
  // Views into `entries`, which outlives this set.
  std::set<std::string_view> names;
  std::uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    if (!names.insert(entry.name).second)
      return Error::bad_request("two entries named " + velnor::quoted(entry.name));
    if (rules && entry.data.size() > rules->max_entry)
      return Error::bad_request("the entry " + velnor::quoted(entry.name) + " is too big");
    VELNOR_TRY(out.add_new(entry));
    total += entry.data.size();
  }
  // Covers the new entries alone, so that carry starts within the limits. Without rules, only the
  // limits of the zip format apply.
  if (rules && (entries.size() > rules->max_entries || total > rules->max_total))
    return Error::bad_request("the archive holds too much to be written");
  if (rules) VELNOR_TRY(carry(out, path, entries, *rules));
  return out.finish();
}

}  // namespace

Status write_zip_carrying(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                          const std::optional<CarryRules>& rules, Overwrite mode) {
  return write_atomically(
      path, [&](int fd) { return write_archive(fd, path, entries, rules); }, mode);
}

}  // namespace velnor::files
