/*
 * Loads, mends, edits and saves the identity record kept in one JSON file. An edit goes through
 * load_or_create, which creates or repairs the file if need be, changes the record in memory, and
 * ends in saved, which writes it and hands it back. An edit that changes nothing returns without
 * that last write. No state is kept between calls and no lock is taken here, so two edits of one
 * path must not overlap, or the later write loses the earlier change.
 */
#include "identity/identity.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "error/hex.hpp"
#include "error/quote.hpp"
#include "files/atomic.hpp"
#include "files/check_id.hpp"
#include "files/regular.hpp"
#include "identity/identity_format.hpp"

namespace velnor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxIdLength = 64;
constexpr std::size_t kIdBytes = 16;

// Far above any identity file; keeps a stray file from filling memory.
constexpr std::uint64_t kMaxIdentityBytes = 16ull << 20;

// The whole file, nothing when it does not exist, or the system's error (a link or a
// folder in its place included).
Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  return files::read_regular(path, kMaxIdentityBytes);
}

Error invalid_id(std::string_view id) { return Error::bad_request("invalid id " + quoted(id)); }

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Removes every occurrence; false when there was none.
bool remove_all(std::vector<std::string>& list, std::string_view id) {
  // std::erase compacts the list in place and keeps the order of the rest, so the own id stays
  // first in `mine`.
  const auto before = list.size();
  std::erase(list, std::string(id));
  return list.size() != before;
}

// Gives back the record only once it is on disk: when the write fails, the caller gets the error
// and not a record the file does not hold.
Result<Identity> saved(const fs::path& path, Identity identity) {
  VELNOR_TRY(save(path, identity));
  return identity;
}

// A damaged file is kept aside, and the record is rebuilt around the id it still shows.
Result<Identity> rebuild_damaged(const fs::path& path, std::string_view text) {
  // Through the atomic write: a link at the copy's name is refused, never written through.
  (void)files::write_copy_atomically(path, damaged_copy_path(path));
  // Only the id is carried over from damaged text; the lists and names start empty, apart from the
  // own id in `mine`.
  Identity rebuilt;
  if (auto id = salvage_id(text)) {
    rebuilt = with_id(std::move(*id));
  } else {
    auto made = fresh();
    if (!made) return std::move(made).error();
    rebuilt = std::move(*made);
  }
  return saved(path, std::move(rebuilt));
}

}  // namespace

// The length is tested first, so check_id sees at most 64 bytes.
bool is_valid_install_id(std::string_view id) {
  return id.size() <= kMaxIdLength && files::check_id(id).ok();
}

Identity with_id(std::string id) {
  Identity out;
  // The copy into `mine` has to come before the move, which leaves `id` with an unspecified value.
  out.mine.push_back(id);
  out.id = std::move(id);
  return out;
}

// Fills the whole span or fails. getrandom may deliver fewer bytes than asked, so the loop asks
// again for the rest: after 10 of 16 bytes the next call starts at offset 10 and asks for 6.
Status system_entropy(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      // A signal cut the call short before it gave any bytes, so the same request is repeated.
      if (errno == EINTR) continue;
      return Error::io(std::error_code(errno, std::generic_category()).message());
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

// A new id is 16 random bytes in lower-case hex, 32 characters, which fits the limit of 64. A
// failing source is an error; no weaker source is tried.
Result<Identity> fresh(const EntropySource& entropy) {
  std::array<unsigned char, kIdBytes> bytes{};
  if (auto got = entropy(bytes); !got) {
    return Error::io("no secure random source: " + got.error().text());
  }
  return with_id(lower_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

fs::path damaged_copy_path(const fs::path& path) {
  fs::path out = path;
  // += extends the file name itself, so identity.json gives identity.json.damaged beside it; /=
  // would name an entry inside it.
  out += ".damaged";
  return out;
}

Status save(const fs::path& path, const Identity& identity) {
  // A bare file name has an empty parent path, and there is no folder to create for it.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Error::io(ec);
  }
  auto text = identity_file_text(identity);
  if (!text) return std::move(text).error();
  return files::write_bytes_atomically(path, *text);
}

Result<Identity> load_or_create(const fs::path& path) {
  auto read = read_whole_file(path);
  // Only a missing file leads to a new identity. Any other read error ends here, before something
  // could be written over the existing file.
  if (!read) return std::move(read).error();
  if (!read->has_value()) {
    auto made = fresh();
    if (!made) return std::move(made).error();
    return saved(path, std::move(*made));
  }
  const std::string& text = **read;
  // Bytes that are not UTF-8 are damage like any other: refusing them would fail
  // every identity command at every start.
  auto parsed = parse_identity(text);
  // The parser does not check the id, so text that parses well but carries an invalid id also
  // takes the repair path.
  if (!parsed || !is_valid_install_id(parsed->id)) return rebuild_damaged(path, text);
  Identity tidied = tidy(*parsed);
  // The records are compared, not the texts: a file that differs only in spacing is left alone,
  // and one that tidy had to change is written once.
  if (tidied == *parsed) return tidied;
  return saved(path, std::move(tidied));
}

Result<Identity> add_mine(const fs::path& path, std::string_view id) {
  if (!is_valid_install_id(id)) return invalid_id(id);
  auto identity = load_or_create(path);
  if (!identity) return identity;
  if (contains(identity->mine, id)) return identity;
  // Appending keeps the own id at the front, where tidy puts it.
  identity->mine.emplace_back(id);
  return saved(path, std::move(*identity));
}

Result<Identity> remove_mine(const fs::path& path, std::string_view id) {
  auto identity = load_or_create(path);
  if (!identity) return identity;
  // Without this refusal the own id would leave `mine`, and the next load would have tidy put it
  // back. The id is not validated: one that matches no entry just leaves the record as it was.
  if (id == identity->id) return Error::bad_request("this installation's own id is always mine");
  if (!remove_all(identity->mine, id)) return identity;
  return saved(path, std::move(*identity));
}

Result<Identity> refuse(const fs::path& path, std::string_view id) {
  if (!is_valid_install_id(id)) return invalid_id(id);
  auto identity = load_or_create(path);
  if (!identity) return identity;
  // Refusing the own id is not an error; the record comes back unchanged, as it does for an id
  // already refused.
  if (id == identity->id || contains(identity->refused, id)) return identity;
  identity->refused.emplace_back(id);
  return saved(path, std::move(*identity));
}

Result<Identity> unrefuse(const fs::path& path, std::string_view id) {
  auto identity = load_or_create(path);
  if (!identity) return identity;
  if (!remove_all(identity->refused, id)) return identity;
  return saved(path, std::move(*identity));
}

// An empty name, after cleaning, removes the entry. With "Desk" stored, setting " Desk " cleans to
// the same text and writes nothing, while " " erases it.
Result<Identity> set_name(const fs::path& path, std::string_view id, std::string_view name) {
  if (!is_valid_install_id(id)) return invalid_id(id);
  auto identity = load_or_create(path);
  if (!identity) return identity;
  std::string cleaned = clean_name(name);
  auto& names = identity->names;
  const std::string key(id);
  auto it = names.find(key);
  if (cleaned.empty()) {
    if (it == names.end()) return identity;
    names.erase(it);
  } else {
    if (it != names.end() && it->second == cleaned) return identity;
    names[key] = std::move(cleaned);
  }
  return saved(path, std::move(*identity));
}

}  // namespace velnor
