#include "journal/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "files/atomic.hpp"
#include "files/check_id.hpp"
#include "files/regular.hpp"

namespace velnor::journal {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKeptInfix = ".kept-";

// Appends and trims of one book must never interleave: a trim reads the records, then
// renames a rewrite over the file, and an append landing in between would be lost.
// The lock is per book so that journals of different books never wait on each other.
// Ids are folded to lower case for the key, as a case-blind file system would fold
// their file names.
class BookLocks {
 public:
  std::shared_ptr<std::mutex> lock_for(std::string_view id) {
    std::string key(id);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::lock_guard guard(mutex_);
    auto& slot = locks_[key];
    auto held = slot.lock();
    if (!held) {
      held = std::make_shared<std::mutex>();
      slot = held;
    }
    if (locks_.size() > 256) prune();
    return held;
  }

 private:
  void prune() {
    for (auto it = locks_.begin(); it != locks_.end();) {
      it = it->second.expired() ? locks_.erase(it) : std::next(it);
    }
  }

  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

BookLocks& book_locks() {
  static BookLocks locks;
  return locks;
}

std::uint32_t read_u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Disk failures carry the system's own wording, like every Io of the core.
Error errno_error() { return Error::io_errno(errno); }

// Far above any journal the page writes between two saves; keeps a stray file from
// filling memory.
constexpr std::uint64_t kMaxJournalBytes = 4ull << 30;

// The whole file; an absent file reads as nothing. Anything but a regular file is
// refused and left alone.
Result<std::string> read_file(const fs::path& path, bool& exists) {
  auto read = files::read_regular(path, kMaxJournalBytes);
  if (!read) return std::move(read).error();
  exists = read->has_value();
  return read->has_value() ? std::move(**read) : std::string();
}

// Parses the records; `whole` is the length of the leading whole records.
std::vector<std::string> parse(const std::string& data, std::size_t& whole) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (data.size() - at >= 4) {
    std::uint64_t n = read_u32(data.data() + at);
    if (n > data.size() - at - 4) break;
    records.emplace_back(data, at + 4, static_cast<std::size_t>(n));
    at += 4 + static_cast<std::size_t>(n);
  }
  whole = at;
  return records;
}

// "<id>.kept-<UTC time>.journal", or with "-2", "-3"… when taken; never replaces a file.
Result<fs::path> keep_copy(const fs::path& dir, std::string_view id, std::string_view data) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = std::string(id) + std::string(kKeptInfix) + stamp;
  for (int n = 1; n < 1000; ++n) {
    fs::path target = dir / (n == 1 ? base + ".journal" : base + "-" + std::to_string(n) + ".journal");
    Status written = files::write_bytes_atomically(target, data, files::Overwrite::MustBeNew);
    if (written) return target;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return std::move(written).error();
  }
  return Error::io("no free name for the kept crash journal");
}

Result<Read> read_locked(const fs::path& dir, std::string_view id) {
  const fs::path path = journal_path(dir, id);
  bool exists = false;
  auto data = read_file(path, exists);
  if (!data) return std::move(data).error();
  std::size_t whole = 0;
  Read out;
  out.records = parse(*data, whole);
  if (whole == data->size()) return out;
  // A tail shorter than a header holds no text: an append cut short. Anything longer
  // may be a damaged length in front of whole records: they stay in the copy.
  if (data->size() - whole >= 4) {
    auto kept = keep_copy(dir, id, *data);
    if (!kept) {
      return Error::io("the crash journal ends in damage and could not be copied aside: " +
                       kept.error().text());
    }
    out.kept = std::move(kept).value();
  }
  auto opened = files::open_regular(path, O_WRONLY);
  if (!opened) return std::move(opened).error();
  if (::ftruncate(*opened, static_cast<off_t>(whole)) != 0) {
    Error e = errno_error();
    ::close(*opened);
    return e;
  }
  ::close(*opened);
  return out;
}

}  // namespace

fs::path journal_path(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".journal");
}

std::string frame(std::string_view update) {
  auto n = static_cast<std::uint32_t>(update.size());
  std::string out;
  out.reserve(4 + update.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xffu));
  out.append(update);
  return out;
}

Result<Read> read(const fs::path& dir, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  auto lock = book_locks().lock_for(id);
  std::lock_guard guard(*lock);
  return read_locked(dir, id);
}

Status append(const fs::path& dir, std::string_view id, std::string_view update) {
  VELNOR_TRY(files::check_id(id));
  if (update.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Error::bad_request("the update is too big for the journal");
  }
  auto lock = book_locks().lock_for(id);
  std::lock_guard guard(*lock);

  VELNOR_TRY(files::make_folder(dir));
  fs::path path = journal_path(dir, id);
  auto opened = files::open_regular(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    Error e = errno_error();
    ::close(fd);
    return e;
  }
  Status written = files::write_all(fd, frame(update));
  if (written) written = files::full_sync(fd);
  if (!written) {
    // Leave no fragment behind: it would sit between whole records once the next
    // append succeeded, and every record after it would be read as garbage.
    if (::ftruncate(fd, before.st_size) == 0) (void)files::full_sync(fd);
    ::close(fd);
    return std::move(written).error();
  }
  if (::close(fd) != 0) return errno_error();
  return {};
}

Result<fs::path> keep_aside(const fs::path& dir, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  auto lock = book_locks().lock_for(id);
  std::lock_guard guard(*lock);
  bool exists = false;
  auto data = read_file(journal_path(dir, id), exists);
  if (!data) return std::move(data).error();
  if (!exists) return Error::bad_request("the book has no crash journal to keep");
  return keep_copy(dir, id, *data);
}

Status trim(const fs::path& dir, std::string_view id, std::uint64_t count) {
  VELNOR_TRY(files::check_id(id));
  auto lock = book_locks().lock_for(id);
  std::lock_guard guard(*lock);
  fs::path path = journal_path(dir, id);
  auto read = read_locked(dir, id);
  if (!read) return std::move(read).error();
  const std::vector<std::string>* records = &read->records;
  if (count >= records->size()) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return Error::io(ec);
    return {};
  }
  if (count == 0) return {};
  const auto& all = *records;
  auto first = static_cast<std::size_t>(count);
  return files::write_atomically(path, [&](int fd) -> Status {
    for (std::size_t i = first; i < all.size(); ++i) VELNOR_TRY(files::write_all(fd, frame(all[i])));
    return {};
  });
}

Status remove(const fs::path& dir, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  auto lock = book_locks().lock_for(id);
  std::lock_guard guard(*lock);
  std::error_code ec;
  fs::remove(journal_path(dir, id), ec);
  if (ec) return Error::io(ec);
  // The copies kept aside hold this book's text too: they go with it. Ids hold no
  // full stop, so "<id>.kept-" names the copies of this book only.
  const std::string prefix = std::string(id) + std::string(kKeptInfix);
  fs::directory_iterator it(dir, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? Status() : Status(Error::io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".journal")) continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
    if (removed) return Error::io(removed);
  }
  if (ec) return Error::io(ec);
  return {};
}

}  // namespace velnor::journal
