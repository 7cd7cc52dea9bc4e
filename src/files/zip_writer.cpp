#include "files/zip_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include <zip.h>

#include "error/quote.hpp"
#include "files/utf8.hpp"
#include "files/zip_io.hpp"
#include "files/zip_reader.hpp"

namespace velnor::files {
namespace {

using detail::zip_failure;

constexpr uLong kEarliestDosDate = (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00
constexpr uLong kUtf8NameFlag = 0x0800;
constexpr uLong kDataDescriptorFlag = 0x0008;
constexpr std::size_t kWriteChunk = 1 << 20;

// An open minizip archive on the temporary file; closed exactly once.
class ArchiveOut {
 public:
  Status open(int fd) {
    const int copy = ::dup(fd);
    if (copy < 0) return Error::io_errno(errno);
    stream_.file = ::fdopen(copy, "wb");
    if (stream_.file == nullptr) {
      const int err = errno;
      ::close(copy);
      return Error::io_errno(err);
    }
    zlib_filefunc64_def functions = detail::zip_stream_functions();
    zip_ = zipOpen2_64(&stream_, APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip_ == nullptr) return zip_failure(ZIP_ERRNO, stream_);
    return {};
  }

  Status add_new(const ZipEntry& entry) {
    zip_fileinfo info{};
    info.dosDate = kEarliestDosDate;
    const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const uLong flags = !ascii && valid_utf8(entry.name) ? kUtf8NameFlag : 0;
    const int method = entry.stored ? 0 : Z_DEFLATED;
    const int level = entry.stored ? 0 : 6;
    int rc = zipOpenNewFileInZip4_64(zip_, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags,
                                     entry.data.size() >= 0xffffffffu ? 1 : 0);
    if (rc != ZIP_OK) return zip_failure(rc, stream_);
    for (std::size_t at = 0; at < entry.data.size(); at += kWriteChunk) {
      const std::size_t n = std::min(kWriteChunk, entry.data.size() - at);
      rc = zipWriteInFileInZip(zip_, entry.data.data() + at, static_cast<unsigned>(n));
      if (rc != ZIP_OK) return zip_failure(rc, stream_);
    }
    rc = zipCloseFileInZip(zip_);
    if (rc != ZIP_OK) return zip_failure(rc, stream_);
    return {};
  }

  // Starts a raw entry with the old entry's metadata as it was.
  Status begin_raw(const ZipEntryInfo& old, const std::string& local_extra) {
    zip_fileinfo info{};
    info.dosDate = old.dos_date;
    if (old.dos_date == 0) {
      // minizip computes the date from these fields when dosDate is 0; this makes it 0.
      info.tmz_date.tm_mon = static_cast<uInt>(-1);
    }
    info.internal_fa = old.internal_attributes;
    info.external_fa = old.external_attributes;
    const int rc = zipOpenNewFileInZip4_64(
        zip_, old.raw_name.c_str(), &info, local_extra.data(),
        static_cast<uInt>(local_extra.size()), old.central_extra.data(),
        static_cast<uInt>(old.central_extra.size()),
        old.comment.empty() ? nullptr : old.comment.c_str(), old.method, 6, 1, -MAX_WBITS,
        DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, old.version_made_by,
        old.flag & ~kDataDescriptorFlag,
        old.compressed_size >= 0xffffffffu || old.uncompressed_size >= 0xffffffffu ? 1 : 0);
    if (rc != ZIP_OK) return zip_failure(rc, stream_);
    return {};
  }

  Status write_raw(std::string_view chunk) {
    const int rc = zipWriteInFileInZip(zip_, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (rc != ZIP_OK) return zip_failure(rc, stream_);
    return {};
  }

  Status end_raw(const ZipEntryInfo& old) {
    const int rc = zipCloseFileInZipRaw64(zip_, old.uncompressed_size, old.crc);
    if (rc != ZIP_OK) return zip_failure(rc, stream_);
    return {};
  }

  // Writes the central directory and flushes the stream into the descriptor.
  Status finish() {
    const int rc = zipClose(zip_, nullptr);
    zip_ = nullptr;
    Status status;
    if (rc != ZIP_OK) status = zip_failure(rc, stream_);
    if (std::fclose(stream_.file) != 0 && status) status = Error::io_errno(errno);
    stream_.file = nullptr;
    return status;
  }

  ~ArchiveOut() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
    if (stream_.file != nullptr) std::fclose(stream_.file);
  }

 private:
  detail::ZipStream stream_;
  zipFile zip_ = nullptr;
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

Status carry(ArchiveOut& out, const std::filesystem::path& path,
             const std::vector<ZipEntry>& entries, const CarryRules& rules) {
  auto opened = ZipReader::open(path);
  if (!opened) {
    const Error& error = opened.error();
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
    const std::string index = std::to_string(i);
    if (Status header = old.check_local_header(i); !header) {
      VELNOR_TRY(refuse(rules.lenient, "entry " + index + " cannot be read: " + header.error().text()));
      continue;
    }
    if (entry.raw_name.find('\0') != std::string::npos) {
      VELNOR_TRY(refuse(rules.lenient, "entry " + index + " has no readable name: it holds a zero byte"));
      continue;
    }
    const std::string& name = entry.name;
    if (new_names.contains(name) || carried.contains(name)) continue;
    if (rules.keep && !rules.keep(name)) continue;

    const std::uint64_t size = entry.uncompressed_size;
    if (count + 1 > rules.max_entries || size > rules.max_entry || total + size > rules.max_total) {
      VELNOR_TRY(refuse(rules.lenient, "the entry " + velnor::quoted(name) + " breaks a limit of the archive"));
      continue;
    }
    if (Status readable = old.check_readable(i); !readable) {
      VELNOR_TRY(refuse(rules.lenient,
                        "the entry " + velnor::quoted(name) + " cannot be read: " + readable.error().text()));
      continue;
    }
    if (rules.lenient) {
      if (Status sound = old.read_through(i, rules.max_entry); !sound) {
        report_left_out("the entry " + velnor::quoted(name) + " is damaged and is left out: " +
                        sound.error().text());
        continue;
      }
    }
    auto local_extra = old.local_extra(i);
    if (!local_extra) {
      VELNOR_TRY(refuse(rules.lenient,
                        "the entry " + velnor::quoted(name) + " cannot be read: " + local_extra.error().text()));
      continue;
    }

    Status copied = out.begin_raw(entry, *local_extra);
    if (copied) copied = old.read_raw(i, [&out](std::string_view chunk) { return out.write_raw(chunk); });
    if (copied) copied = out.end_raw(entry);
    if (!copied)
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
  ArchiveOut out;
  VELNOR_TRY(out.open(fd));
  std::set<std::string_view> names;
  std::uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    if (!names.insert(entry.name).second)
      return Error::bad_request("two entries named " + velnor::quoted(entry.name));
    if (entry.name.find('\0') != std::string::npos)
      return Error::bad_request("invalid entry name " + velnor::quoted(entry.name));
    if (rules && entry.data.size() > rules->max_entry)
      return Error::bad_request("the entry " + velnor::quoted(entry.name) + " is too big");
    VELNOR_TRY(out.add_new(entry));
    total += entry.data.size();
  }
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
