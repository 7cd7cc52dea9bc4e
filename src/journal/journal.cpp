#include "journal/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "error/ascii.hpp"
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
    const std::string key = ascii_lower(id);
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

// An open journal read front to back through a window, so that no more than the
// record at hand is held beside the records already taken.
class RecordStream {
 public:
  RecordStream(int fd, std::uint64_t size) : fd_(fd), left_(size) {}

  // Bytes of the file not yet taken.
  std::uint64_t left() const { return left_ + (window_.size() - at_); }

  // The next `n` bytes (n <= left()), left in place.
  Result<std::string_view> peek(std::size_t n) {
    VELNOR_TRY(fill(n));
    return std::string_view(window_).substr(at_, n);
  }

  // Takes the next `n` bytes (n <= left()).
  Result<std::string> take(std::size_t n) {
    std::string out;
    const std::size_t buffered = std::min(n, window_.size() - at_);
    out.reserve(n);
    out.append(window_, at_, buffered);
    at_ += buffered;
    while (out.size() < n) {
      // A long record is read straight into its own bytes.
      const std::size_t have = out.size();
      out.resize(n);
      auto got = read_into(out.data() + have, n - have);
      if (!got) return std::move(got).error();
      out.resize(have + *got);
    }
    return out;
  }

 private:
  static constexpr std::size_t kWindow = 1 << 16;

  Status fill(std::size_t n) {
    if (window_.size() - at_ >= n) return {};
    window_.erase(0, at_);
    at_ = 0;
    const std::size_t have = window_.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, std::max(kWindow, n - have)));
    window_.resize(have + want);
    std::size_t filled = 0;
    while (have + filled < n) {
      auto got = read_into(window_.data() + have + filled, want - filled);
      if (!got) {
        window_.resize(have + filled);
        return std::move(got).error();
      }
      filled += *got;
    }
    window_.resize(have + filled);
    return {};
  }

  // Some bytes, at least one; the file ending early is a failure (it changed meanwhile).
  Result<std::size_t> read_into(char* to, std::size_t n) {
    for (;;) {
      const ssize_t got = ::read(fd_, to, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno_error();
      if (got == 0) return Error::io("the crash journal changed while it was read");
      left_ -= static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
  }

  int fd_;
  std::uint64_t left_;  // bytes of the file not yet in the window
  std::string window_;
  std::size_t at_ = 0;
};

// What parsing found: the whole records and the length of the file they fill.
struct Parsed {
  std::vector<std::string> records;
  std::uint64_t whole = 0;
  std::uint64_t size = 0;
};

// Reads the records from the start of the file and stops at a torn tail: fewer bytes
// than a length word, a length running past the end, or a run of zeros where a length
// belongs (a length of zero followed by more zeros, as a file system leaves a file
// extended by a crash). A single empty record stays a record. Nothing past the tail is
// read, however long it is.
Result<Parsed> parse(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_error();
  Parsed out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  RecordStream stream(fd, out.size);
  std::uint64_t held = 0;
  while (stream.left() >= 4) {
    auto head = stream.peek(std::min<std::uint64_t>(stream.left(), 8));
    if (!head) return std::move(head).error();
    const std::uint64_t n = read_u32(head->data());
    if (n > stream.left() - 4) break;
    if (n == 0 && head->size() > 4 && head->substr(4).find_first_not_of('\0') == std::string_view::npos) break;
    held += n;
    if (held > kMaxJournalBytes) return Error::io("the crash journal is too large");
    auto record = stream.take(4 + static_cast<std::size_t>(n));
    if (!record) return std::move(record).error();
    record->erase(0, 4);
    out.records.push_back(std::move(*record));
    out.whole += 4 + n;
  }
  return out;
}

// "<id>.kept-<UTC time>" with ".journal", or with "-2", "-3"… and ".journal" when taken:
// `make` is tried on each name in turn until it does not fail with EEXIST.
Result<fs::path> keep_under_free_name(const fs::path& dir, std::string_view id,
                                      const std::function<Status(const fs::path&)>& make) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = std::string(id) + std::string(kKeptInfix) + stamp;
  for (int n = 1; n < 1000; ++n) {
    fs::path target = dir / (n == 1 ? base + ".journal" : base + "-" + std::to_string(n) + ".journal");
    Status made = make(target);
    if (made) return target;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return std::move(made).error();
  }
  return Error::io("no free name for the kept crash journal");
}

// The damaged journal itself, kept aside under a second name (a hard link: nothing is
// read or written, however long its tail), or copied where the file system has no links.
Result<fs::path> keep_damaged(const fs::path& dir, std::string_view id, const fs::path& path) {
  return keep_under_free_name(dir, id, [&path](const fs::path& target) -> Status {
    if (::link(path.c_str(), target.c_str()) == 0) return {};
    const int err = errno;
    if (err != EPERM && err != ENOTSUP && err != EMLINK && err != EXDEV) return Error::io_errno(err);
    return files::write_copy_atomically(path, target, files::Overwrite::MustBeNew);
  });
}

Result<Read> read_locked(const fs::path& dir, std::string_view id) {
  const fs::path path = journal_path(dir, id);
  auto opened = files::open_regular(path, O_RDONLY);
  if (!opened) {
    if (opened.error() == Error::io_errno(ENOENT)) return Read{};
    return std::move(opened).error();
  }
  auto parsed = parse(*opened);
  ::close(*opened);
  if (!parsed) return std::move(parsed).error();
  Read out;
  out.records = std::move(parsed->records);
  if (parsed->whole == parsed->size) return out;
  // A tail shorter than a header holds no text: an append cut short, cut in place.
  if (parsed->size - parsed->whole < 4) {
    auto writing = files::open_regular(path, O_WRONLY);
    if (!writing) return std::move(writing).error();
    if (::ftruncate(*writing, static_cast<off_t>(parsed->whole)) != 0) {
      Error e = errno_error();
      ::close(*writing);
      return e;
    }
    ::close(*writing);
    return out;
  }
  // Anything longer may be a damaged length in front of whole records: the damaged file
  // stays whole aside, and the journal becomes its whole records, written anew (the
  // file kept aside is never cut with it).
  auto kept = keep_damaged(dir, id, path);
  if (!kept) {
    return Error::io("the crash journal ends in damage and could not be copied aside: " + kept.error().text());
  }
  const auto& records = out.records;
  Status cut = files::write_atomically(path, [&records](int fd) -> Status {
    for (const auto& record : records) VELNOR_TRY(files::write_all(fd, frame(record)));
    return {};
  });
  if (!cut) {
    ::unlink(kept->c_str());
    return Error::io("the crash journal ends in damage and could not be cut: " + cut.error().text());
  }
  out.kept = std::move(kept).value();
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
  const fs::path path = journal_path(dir, id);
  VELNOR_TRY(files::refuse_unless_regular(path));
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return Error::bad_request("the book has no crash journal to keep");
  // A copy of its own, streamed: the journal goes on growing after it.
  return keep_under_free_name(dir, id, [&path](const fs::path& target) {
    return files::write_copy_atomically(path, target, files::Overwrite::MustBeNew);
  });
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
