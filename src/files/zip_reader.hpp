// Reading a zip archive, from a file or from bytes in memory: its central directory,
// entries read whole (with a size cap and the checksum verified at the end) or
// streamed raw for copying.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace velnor::files {

// An entry as the central directory describes it.
struct ZipEntryInfo {
  std::string raw_name;       // the stored name bytes
  std::string name;           // raw_name as UTF-8, else decoded from code page 437
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // declared
  std::uint32_t crc = 0;
  std::uint32_t dos_date = 0;
  std::uint16_t method = 0;
  std::uint16_t flag = 0;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 20;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  std::string central_extra;
  std::string comment;
  bool encrypted() const { return (flag & 1u) != 0; }
};

// The stored name bytes as UTF-8 when they are valid UTF-8, else decoded from code
// page 437 (which never fails).
std::string decode_entry_name(std::string_view raw);

class ZipReader {
 public:
  // Io when the file cannot be opened or is no regular file (links followed); Zip when
  // it is not a readable archive.
  static Result<ZipReader> open(const std::filesystem::path& path);
  // The archive held in `bytes`, which must outlive the reader. A central directory
  // that declares more than `max_entries` entries is refused before any is listed,
  // with the failure `too_many_entries` recognises; Zip when it is not an archive.
  static Result<ZipReader> open_memory(std::string_view bytes, std::uint64_t max_entries);
  static bool too_many_entries(const Error& failure);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // In central-directory order.
  const std::vector<ZipEntryInfo>& entries() const { return entries_; }
  // The first entry whose decoded name equals `name`.
  std::optional<std::size_t> find(std::string_view name) const;

  // Checks the entry's local header against the central directory, whatever the entry's
  // method. Zip on failure.
  Status check_local_header(std::size_t index);
  // Stored or Deflate, not encrypted; else Zip with the reason.
  Status check_readable(std::size_t index) const;
  // The entry's whole content, decompressed. A declared size above `cap`, more bytes
  // than `cap`, a size that differs from the declared one, damaged data or a checksum
  // mismatch fail (Zip or Io, with the reason as text).
  Result<std::string> read_all(std::size_t index, std::uint64_t cap);
  // At most `limit` inflated bytes of the entry, for archives from outside: declared
  // sizes are not trusted, only what inflates counts. `over_limit` tells that the
  // entry holds more (its first `limit` bytes are kept, the checksum is not checked).
  // Otherwise the whole entry was read and its size and checksum verified.
  struct CappedRead {
    std::string bytes;
    bool over_limit = false;
  };
  Result<CappedRead> read_capped(std::size_t index, std::uint64_t limit);
  // Reads the entry to its end, decompressing, without keeping the bytes.
  Status read_through(std::size_t index, std::uint64_t limit);
  // Where a raw copy finds what the central directory does not hold.
  struct RawLocation {
    std::string local_extra;       // the local header's extra field
    std::uint64_t data_offset = 0;  // where the compressed bytes begin in the file
  };
  // Opens the entry raw (checking its local header), whatever its method and whether
  // it is encrypted: it is never decompressed. Zip or Io on failure.
  Result<RawLocation> raw_location(std::size_t index);
  // The archive's descriptor, for reading raw bytes at known offsets with pread.
  int descriptor() const;

 private:
  struct Handle;
  explicit ZipReader(Handle* handle) : handle_(handle) {}
  static Result<ZipReader> list(ZipReader reader, std::uint64_t max_entries);
  Status go_to(std::size_t index);
  // Whether minizip opens the entry (raw included): Stored, Deflate or bzip2.
  bool zip_library_opens(std::size_t index) const;
  Result<RawLocation> locate_directly(std::size_t index);
  Status stream(std::size_t index, std::uint64_t limit,
                const std::function<Status(std::string_view chunk)>& sink);

  Handle* handle_ = nullptr;
  std::vector<ZipEntryInfo> entries_;
};

}  // namespace velnor::files
