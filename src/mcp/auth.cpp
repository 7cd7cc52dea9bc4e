#include "mcp/auth.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "error/ascii.hpp"
#include "error/hex.hpp"
#include "error/json_depth.hpp"
#include "error/utf8.hpp"
#include "files/atomic.hpp"
#include "files/regular.hpp"
#include "identity/unicode_text.hpp"

namespace velnor::auth {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kTokenLength = 2 * kTokenBytes;

bool is_hex_token(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The whole file, and whether anyone but its owner may read or write it.
struct PrivateRead {
  std::string bytes;
  bool shared = false;
};

// Both files hold a few dozen bytes: anything longer is no file of ours.
constexpr std::uint64_t kMaxFileBytes = 1 << 20;

// Anything but a regular file (a pipe, a device) is refused at once, never waited on.
Result<PrivateRead> read_all(const fs::path& path) {
  auto opened = files::open_for_reading(path);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  PrivateRead out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::io_errno(err);
  }
  out.shared = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  auto bytes = files::read_to_end(fd, path, kMaxFileBytes);
  ::close(fd);
  if (!bytes) return std::move(bytes).error();
  out.bytes = std::move(*bytes);
  return out;
}

// Makes every missing folder on the way to `folder`, each readable by its owner only.
Status make_private_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  VELNOR_TRY(make_private_folders(folder.parent_path()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error::io_errno(errno);
  return {};
}

fs::path writing_path(const fs::path& target) {
  fs::path temp = target;
  temp += ".writing";
  return temp;
}

Status write_then_rename(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  // A leftover temporary file may have been made by anyone with other permissions:
  // it is never reused, so the file written is new and private from its first byte.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return Error::io_errno(errno);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error::io_errno(errno);
  Status written = [&]() -> Status {
    if (::fchmod(fd, 0600) != 0) return Error::io_errno(errno);  // whatever the umask
    VELNOR_TRY(files::write_all(fd, bytes));
    return files::full_sync(fd);
  }();
  if (::close(fd) != 0 && written && errno != EINTR) written = Error::io_errno(errno);
  if (!written) return written;
  if (::rename(temp.c_str(), target.c_str()) != 0) return Error::io_errno(errno);
  return {};
}

}  // namespace

Status write_private(const fs::path& path, std::string_view bytes) {
  VELNOR_TRY(make_private_folders(path.parent_path()));
  const fs::path temp = writing_path(path);
  Status done = write_then_rename(path, temp, bytes);
  if (!done) ::unlink(temp.c_str());
  return done;
}

Result<std::string> replace_token(const fs::path& path, const EntropySource& entropy) {
  std::array<unsigned char, kTokenBytes> bytes{};
  if (auto got = entropy(bytes); !got) {
    return Error::io("no secure random source: " + got.error().text());
  }
  std::string token =
      lower_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  VELNOR_TRY(write_private(path, token));
  return token;
}

Result<std::string> load_or_create_token(const fs::path& path, const EntropySource& entropy) {
  auto read = read_all(path);
  if (read && !read->shared && valid_utf8(read->bytes)) {
    std::string_view text = trim_unicode_space(read->bytes);
    if (is_hex_token(text)) return std::string(text);
  }
  if (!read && read.error() != Error::io_errno(ENOENT)) {
    std::fprintf(stderr, "the assistant token cannot be read (%s); a new one replaces it\n",
                 read.error().message().c_str());
  }
  // Missing, damaged, or readable by others (then it may have been seen): a new token.
  return replace_token(path, entropy);
}

Status write_file(const fs::path& path, const McpFile& file) {
  std::string text;
  try {
    nlohmann::ordered_json doc;
    doc["port"] = file.port;
    doc["token"] = file.token;
    text = doc.dump();
  } catch (const nlohmann::json::exception& e) {
    return Error::json(e.what());
  }
  return write_private(path, text);
}

std::optional<McpFile> parse_file(std::string_view text) {
  if (nests_deeper_than(text)) return std::nullopt;  // a deep tree would exhaust the stack
  bool repeated = false;
  std::set<std::string> keys;
  auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      if (!keys.insert(parsed.get<std::string>()).second) repeated = true;
    }
    return true;
  };
  auto doc = nlohmann::json::parse(text, watch_keys, false);
  if (doc.is_discarded() || !doc.is_object() || repeated) return std::nullopt;
  auto port = doc.find("port");
  auto token = doc.find("token");
  if (port == doc.end() || token == doc.end() || !token->is_string()) return std::nullopt;
  std::uint64_t value = 0;
  if (port->is_number_unsigned()) {
    value = port->get<std::uint64_t>();
  } else {
    return std::nullopt;  // negative, fractional or not a number
  }
  if (value > 65535) return std::nullopt;
  return McpFile{static_cast<std::uint16_t>(value), token->get<std::string>()};
}

std::optional<McpFile> read_file(const fs::path& path) {
  auto read = read_all(path);
  if (!read) return std::nullopt;
  return parse_file(read->bytes);
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

std::optional<std::string_view> bearer_token(std::string_view header) {
  const auto space = header.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view scheme = header.substr(0, space);
  if (!same_ascii_case(scheme, "bearer")) return std::nullopt;
  return trim_unicode_space(header.substr(space + 1));
}

bool tokens_equal(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(given[i]) ^
                                              static_cast<unsigned char>(expected[i])));
  }
  // Read through a volatile so the loop is not cut short by the optimiser.
  volatile unsigned char result = diff;
  return result == 0;
}

}  // namespace velnor::auth
