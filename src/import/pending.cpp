/*
 * Stores unfinished imports as one file per id. A body is a 4-byte little-endian length and the
 * meta, the same for the read part, and then the snapshot as the rest; save checks these pieces
 * and writes the body unchanged, so load can return it as it came and list needs only the head of
 * a file. Saves and drops of one file take turns through a process-wide FileTurns. An id passes
 * check_id before save, load or drop_import builds a file name from it.
 */
#include "import/pending.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "error/json_depth.hpp"
#include "error/quote.hpp"
#include "files/atomic.hpp"
#include "files/check_id.hpp"
#include "files/regular.hpp"

namespace velnor::import::pending {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int kMaxDepth = 128;

// Needs at least four bytes; callers check that. The bytes 2C 01 00 00 give 0x2C + 0x01 * 256 =
// 300. The cast through unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t le32(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

Error bad(std::string text) { return Error::bad_request("pending import: " + std::move(text)); }

// The atomic write has one temporary name per target: two writers of one file must
// take turns. Each (folder, id) is held by at most one save or drop at a time.
class FileTurns {
 public:
  // Holds a key busy for as long as it lives and frees it on every way out of the scope. It must
  // not outlive its FileTurns.
  class Turn {
   public:
    Turn(FileTurns& turns, std::string key) : turns_(turns), key_(std::move(key)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
      {
        std::lock_guard lock(turns_.mutex_);
        turns_.busy_.erase(key_);
      }
      // Waiters for different keys share one condition variable, so all are woken: notify_one
      // might wake a waiter for another key and leave the right one asleep.
      turns_.freed_.notify_all();
    }

   private:
    FileTurns& turns_;
    std::string key_;
  };

  // Blocks the calling thread until the key is free. Testing and inserting happen under one lock,
  // so two waiters cannot both take it.
  Turn wait(std::string key) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !busy_.contains(key); });
    busy_.insert(key);
    // Built directly in the caller's variable, as Turn cannot be copied; the key is moved only
    // after the set has its own copy.
    return Turn(*this, std::move(key));
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::set<std::string> busy_;
};

// One instance for the whole process: turns taken from separate instances would not exclude each
// other.
FileTurns& turns() {
  static FileTurns instance;
  return instance;
}

std::string turn_key(const fs::path& folder, std::string_view id) { return pending_path(folder, id).string(); }

// A type of its own, so that read_meta can tell its own stop from the parser's errors.
struct TooDeep : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

fs::path pending_path(const fs::path& folder, std::string_view id) {
  return folder / (std::string(id) + ".pending");
}

// Cuts one length-prefixed piece off the front; both results are views into `bytes`. 03 00 00 00
// followed by "abcX" gives the piece "abc" and the rest "X". `what` only names the piece in
// messages.
Result<Taken> take(std::string_view bytes, std::string_view what, std::uint64_t limit) {
  const std::string name(what);
  if (bytes.size() < 4) return bad("the " + name + " is missing");
  const std::uint64_t n = le32(bytes);
  if (n > limit) {
    return bad("the " + name + " is too large (" + std::to_string(n) + " bytes, at most " + std::to_string(limit) + ")");
  }
  // The subtraction cannot wrap, because fewer than four bytes were refused above. A length equal
  // to what is left is fine and gives an empty rest.
  if (n > bytes.size() - 4) return bad("the " + name + " is longer than the message");
  return Taken{bytes.substr(4, n), bytes.substr(4 + n)};
}

Result<ordered_json> read_meta(std::string_view bytes) {
  // Metas come back out through `list` as JSON text: refuse nesting a writer of it
  // would have to recurse through.
  const ordered_json::parser_callback_t check = [](int depth, ordered_json::parse_event_t event, ordered_json&) {
    // The outermost value is reported at depth 0, so the 128th level has depth 127 and passes, and
    // the 129th is refused.
    if ((event == ordered_json::parse_event_t::object_start || event == ordered_json::parse_event_t::array_start) &&
        depth >= kMaxDepth)
      throw TooDeep("the meta nests deeper than 128 levels");
    return true;
  };
  ordered_json meta;
  try {
    meta = ordered_json::parse(bytes.begin(), bytes.end(), check);
  } catch (const TooDeep& e) {
    return Error::json(e.what());
  } catch (const ordered_json::exception& e) {
    return Error::json(reader_text(e));
  }
  const auto id = meta.is_object() ? meta.find("id") : meta.end();
  if (!meta.is_object() || id == meta.end() || !id->is_string()) return bad("the meta has no id");
  // The id becomes part of a file name in pending_path, so it has to pass here before save uses
  // it.
  VELNOR_TRY(files::check_id(id->get_ref<const std::string&>()));
  return meta;
}

// All the checks come before the folder is created, so a refused body leaves nothing on disk. The
// read part and the snapshot are only measured, not parsed.
Status save(const fs::path& folder, std::string_view body, const PendingLimits& limits) {
  auto meta_piece = take(body, "meta", limits.meta);
  if (!meta_piece) return std::move(meta_piece).error();
  auto read_piece = take(meta_piece->rest, "read", limits.read);
  if (!read_piece) return std::move(read_piece).error();
  const std::string_view snapshot = read_piece->rest;
  if (snapshot.size() > limits.snapshot) {
    return bad("the snapshot is too large (" + std::to_string(snapshot.size()) + " bytes, at most " +
               std::to_string(limits.snapshot) + ")");
  }
  auto meta = read_meta(meta_piece->piece);
  if (!meta) return std::move(meta).error();
  const std::string id = (*meta)["id"].get<std::string>();

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error::io(ec);
  // The turn needs a name: an unnamed temporary would be released at the end of this statement,
  // before the write.
  const auto turn = turns().wait(turn_key(folder, id));
  return files::write_bytes_atomically(pending_path(folder, id), body);
}

Result<std::string> load(const fs::path& folder, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  const fs::path path = pending_path(folder, id);
  auto opened = files::open_regular(path, O_RDONLY);
  if (!opened) {
    // A missing file is reported as an unknown id; other errors pass through as they are.
    if (opened.error() == Error::io_errno(ENOENT)) return Error::bad_request("no pending import " + quoted(id));
    return std::move(opened).error();
  }
  auto bytes = files::read_to_end(*opened, path, std::numeric_limits<std::uint64_t>::max());
  ::close(*opened);
  return bytes;
}

namespace {

// The meta at the head of a stored import; only that much of the file is read.
Result<ordered_json> read_stored_meta(const fs::path& path, const PendingLimits& limits) {
  auto opened = files::open_regular(path, O_RDONLY);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  // The lambda gathers its early returns into one value, so the descriptor is closed once
  // whichever way reading ends.
  auto meta = [&]() -> Result<ordered_json> {
    auto length = files::read_up_to(fd, 4);
    if (!length) return std::move(length).error();
    if (length->size() < 4) return bad("the meta is missing");
    const std::uint64_t m = le32(*length);
    if (m > limits.meta) return bad("the meta is too large (" + std::to_string(m) + " bytes, at most " + std::to_string(limits.meta) + ")");
    auto bytes = files::read_up_to(fd, static_cast<std::size_t>(m));
    if (!bytes) return std::move(bytes).error();
    // A short read means the file ends before the length it announces.
    if (bytes->size() < m) return bad("the meta is longer than the file");
    return read_meta(*bytes);
  }();
  ::close(fd);
  return meta;
}

}  // namespace

std::vector<ordered_json> list(const fs::path& folder, const PendingLimits& limits) {
  std::vector<ordered_json> metas;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened, for instance because nothing was ever saved, gives an empty
  // list and no error.
  if (ec) return metas;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".pending") continue;
    // One unreadable file costs only its own entry; the loop goes on with the others.
    auto meta = read_stored_meta(path, limits);
    if (meta) {
      metas.push_back(std::move(*meta));
    } else if (meta.error() != Error::io_errno(ENOENT)) {  // dropped meanwhile: nothing to say
      std::fprintf(stderr, "an unfinished import is left out of the list: %s: %s\n", velnor::quoted(path.string()).c_str(),
                   meta.error().message().c_str());
    }
  }
  return metas;
}

Status drop_import(const fs::path& folder, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  // Waits for a save of the same id to finish, so the removal does not fall in the middle of its
  // write.
  const auto turn = turns().wait(turn_key(folder, id));
  std::error_code ec;
  fs::remove(pending_path(folder, id), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Error::io(ec);
  return {};
}

}  // namespace velnor::import::pending
