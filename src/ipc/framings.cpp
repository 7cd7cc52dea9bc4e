/*
 * Splits raw message bodies into their pieces and builds the framed answer for journal records.
 * Each decoder compares a length with the bytes that remain before slicing, and parses or checks
 * the text pieces as it meets them. The overloads taking a Call only make sure the body is raw,
 * then pass it on.
 */
#include "ipc/framings.hpp"

#include "files/utf8.hpp"
#include "lib/command.hpp"

namespace velnor::ipc {

namespace {

// The caller makes sure that four bytes exist at `at`. They are read as unsigned so that a byte
// above 127 does not spread its sign into the higher bits. 2C 01 00 00 gives 44 + 256 = 300.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Lowest byte first, as read_u32 expects. The value must fit in 32 bits, as the cast keeps no
// more.
void put_u32(std::string& out, std::size_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xffu));
}

// Reads the body from the front, one part at a time.
class Cursor {
 public:
  explicit Cursor(std::string_view body) : rest_(body) {}

  // A length-prefixed part; nothing when the length word or the part runs short.
  bool part(std::string_view& out) {
    if (rest_.size() < 4) return false;
    std::uint32_t n = read_u32(rest_, 0);
    // Written as a subtraction because n + 4 could wrap in 32 bits for a length near the maximum.
    // The check above keeps the right side from going below zero. A length of 0 is a valid, empty
    // part.
    if (n > rest_.size() - 4) return false;
    out = rest_.substr(4, n);
    rest_.remove_prefix(4 + static_cast<std::size_t>(n));
    return true;
  }
  bool word(std::uint32_t& out) {
    if (rest_.size() < 4) return false;
    out = read_u32(rest_, 0);
    rest_.remove_prefix(4);
    return true;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

Error too_short_for(const char* label) {
  return Error::bad_request(std::string("message too short for the ") + label);
}

}  // namespace

Result<BookBody> unframe_book(std::string_view body) {
  if (body.size() < 4) return Error::bad_request("message too short");
  std::uint32_t n = read_u32(body, 0);
  if (n > body.size() - 4) return Error::bad_request("manifest longer than the message");
  auto manifest = parse_manifest(body.substr(4, n));
  if (!manifest) return std::move(manifest).error();
  // Whatever follows the manifest is the snapshot, even when that is nothing.
  return BookBody{std::move(manifest).value(), body.substr(4 + static_cast<std::size_t>(n))};
}

Result<SaveBody> unframe_save(std::string_view body) {
  Cursor cursor(body);
  std::string_view manifest_bytes;
  if (!cursor.part(manifest_bytes)) return too_short_for("manifest");
  auto manifest = parse_manifest(manifest_bytes);
  if (!manifest) return std::move(manifest).error();
  SaveBody out{std::move(manifest).value(), {}, {}};
  if (!cursor.part(out.snapshot)) return too_short_for("snapshot");
  std::uint32_t count = 0;
  if (!cursor.word(count)) return too_short_for("entry count");
  // Checked before the reserve, so that a wild count cannot ask for a huge allocation.
  if (count > kMaxSaveEntries) return Error::bad_request("too many entries");
  out.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view name;
    std::string_view data;
    if (!cursor.part(name)) return too_short_for("entry name");
    if (!files::valid_utf8(name)) return Error::bad_request("an entry name is not UTF-8");
    if (!cursor.part(data)) return too_short_for("entry bytes");
    out.entries.emplace_back(name, data);
  }
  // Every piece of a save has its own length, so leftover bytes mean that the count or a length
  // disagrees with the body.
  if (!cursor.rest().empty()) return Error::bad_request("bytes left after the last entry");
  return out;
}

Result<FileBody> unframe_file(std::string_view body) {
  if (body.size() < 4) return Error::bad_request("message too short");
  std::uint32_t n = read_u32(body, 0);
  if (n > body.size() - 4) return Error::bad_request("name longer than the message");
  // An empty name passes here; only the length and the encoding are checked.
  std::string_view name = body.substr(4, n);
  if (!files::valid_utf8(name)) return Error::bad_request("the name is not UTF-8");
  return FileBody{name, body.substr(4 + static_cast<std::size_t>(n))};
}

// The snapshot returned points into call.body, so the call must outlive the result.
Result<BookBody> unframe_book(const Call& call) {
  if (!call.raw) return Error::bad_request("expected raw bytes");
  return unframe_book(std::string_view(call.body));
}

Result<SaveBody> unframe_save(const Call& call) {
  if (!call.raw) return Error::bad_request("expected raw bytes");
  return unframe_save(std::string_view(call.body));
}

Result<FileBody> unframe_file(const Call& call) {
  if (!call.raw) return Error::bad_request("expected raw bytes");
  return unframe_file(std::string_view(call.body));
}

// The size is worked out first, so the answer is built in one allocation. Records of 3 and 5 bytes
// with no kept name take 4 + 7 + 9 = 20 bytes.
std::string frame_records(const std::vector<std::string>& records, std::string_view kept) {
  std::size_t total = 4 + kept.size();
  for (const auto& r : records) total += 4 + r.size();
  std::string out;
  out.reserve(total);
  put_u32(out, records.size());
  for (const auto& r : records) {
    put_u32(out, r.size());
    out.append(r);
  }
  // Has no length of its own: the reader takes all that follows the last record.
  out.append(kept);
  return out;
}

}  // namespace velnor::ipc
