/*
 * Turns the text of the library index into entries with their file stamps and back, and gets an
 * index that cannot be read out of the way. Reading is strict: the first fault in the root or in a
 * book refuses the whole text, and Library::open then moves the file aside and scans afresh. Only
 * a faulty stamp is forgiven, since it costs no more than another reading of that book. Entries
 * and stamps travel as two lists matched by position, which both directions must keep in step.
 */
#include "library/index_file.hpp"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "error/json_depth.hpp"
#include "files/utf8.hpp"

namespace velnor::index_file {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Where a manifest sits in the index: {"books": [{"manifest": {…}}]}.
constexpr std::size_t kLevelsAboveManifest = 3;

// Three outcomes: an absent key reads as false, a boolean as itself, and anything else as nullopt.
// A caller must test the optional before its value, since a valid false is still a filled
// optional.
std::optional<bool> optional_flag(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

Error unreadable(const std::string& why) { return Error::json("the library index " + why); }

// Tested as unsigned first, because the JSON library also counts unsigned numbers as integers.
// 9223372036854775808, one above the signed maximum, is refused here; the cast would make it
// negative. Fractions such as 3.0 are refused too.
std::optional<std::int64_t> whole(const json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// [seconds, nanoseconds]
bool read_time(const json& value, std::int64_t& s, std::int64_t& ns) {
  if (!value.is_array() || value.size() != 2) return false;
  auto secs = whole(value[0]);
  auto nanos = whole(value[1]);
  // Seconds may be negative, for a time before 1970, but nanoseconds must lie within one second.
  // The outputs are set only once both numbers have passed.
  if (!secs || !nanos || *nanos < 0 || *nanos > 999999999) return false;
  s = *secs;
  ns = *nanos;
  return true;
}

std::optional<FileStamp> stamp_from_json(const json& entry) {
  auto file = entry.find("file");
  if (file == entry.end() || !file->is_object()) return std::nullopt;
  FileStamp stamp;
  const auto device = file->find("device");
  const auto inode = file->find("inode");
  const auto size = file->find("size");
  const auto modified = file->find("modified");
  const auto changed = file->find("changed");
  if (device == file->end() || inode == file->end() || size == file->end() || modified == file->end() ||
      changed == file->end())
    return std::nullopt;
  // Device and inode use the full unsigned range, so they do not go through `whole`, which would
  // refuse their upper half.
  if (!device->is_number_unsigned() || !inode->is_number_unsigned()) return std::nullopt;
  stamp.device = device->get<std::uint64_t>();
  stamp.inode = inode->get<std::uint64_t>();
  auto bytes = whole(*size);
  if (!bytes || *bytes < 0) return std::nullopt;
  stamp.size = *bytes;
  if (!read_time(*modified, stamp.modified_s, stamp.modified_ns)) return std::nullopt;
  if (!read_time(*changed, stamp.changed_s, stamp.changed_ns)) return std::nullopt;
  return stamp;
}

ordered_json stamp_to_json(const FileStamp& stamp) {
  ordered_json out = ordered_json::object();
  out["device"] = stamp.device;
  out["inode"] = stamp.inode;
  out["size"] = stamp.size;
  out["modified"] = ordered_json::array({stamp.modified_s, stamp.modified_ns});
  out["changed"] = ordered_json::array({stamp.changed_s, stamp.changed_ns});
  return out;
}

}  // namespace

Result<Index> parse(std::string_view text) {
  auto read = read_json(text, "the library index", kLevelsAboveManifest);
  if (!read) return std::move(read).error();
  const json& root = *read;
  if (!root.is_object()) return unreadable("is not an object");
  auto version = root.find("version");
  auto books = root.find("books");
  if (version == root.end() || books == root.end()) return unreadable("lacks its version or its books");
  // The type is checked before the value is taken: asking a text for a number would throw.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() != 1) return unreadable("is not of version 1");
  if (!books->is_array()) return unreadable("holds no list of books");
  Index index;
  index.entries.reserve(books->size());
  index.files.reserve(books->size());
  for (const auto& book : *books) {
    if (!book.is_object()) return unreadable("holds a book that is not an object");
    auto id = book.find("id");
    auto path = book.find("path");
    auto manifest = book.find("manifest");
    if (id == book.end() || path == book.end() || manifest == book.end()) {
      return unreadable("holds a book without its id, path or manifest");
    }
    if (!id->is_string() || !path->is_string()) return unreadable("holds a book whose id or path is not text");
    auto parsed = manifest_from_json(*manifest);
    if (!parsed) return unreadable("holds a manifest that is not valid: " + parsed.error().text());
    auto missing = optional_flag(book, "missing");
    auto too_new = optional_flag(book, "tooNew");
    if (!missing || !too_new) return unreadable("holds a flag that is not true or false");
    index.entries.push_back(Entry{id->get<std::string>(), fs::path(path->get<std::string>()),
                                  std::move(parsed).value(), *missing, *too_new});
    // Pushed even when there is no stamp, so that files[i] belongs to entries[i]; Library::open
    // relies on this when it walks both lists with one index.
    index.files.push_back(stamp_from_json(book));
  }
  return index;
}

Result<std::string> serialise(const Index& index) {
  ordered_json books = ordered_json::array();
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    auto j = entry_to_json(index.entries[i]);
    if (!j) return std::move(j).error();
    // The list of stamps may be shorter than the entries; those beyond its end are written without
    // "file".
    if (i < index.files.size() && index.files[i]) (*j)["file"] = stamp_to_json(*index.files[i]);
    books.push_back(std::move(j).value());
  }
  ordered_json root = ordered_json::object();
  root["version"] = 1u;
  root["books"] = std::move(books);
  // dump throws on text that is not valid UTF-8. entry_to_json has checked the path, but other
  // strings can still bring this about.
  try {
    return root.dump(2);
  } catch (const std::exception& e) {
    return Error::json(e.what());
  }
}

Result<fs::path> move_aside(const fs::path& index_path, std::uint64_t seconds) {
  std::string base = index_path.filename().string() + ".bad-" + std::to_string(seconds);
  for (unsigned n = 1; n < 1000; ++n) {
    fs::path target = index_path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    // The link itself is looked at, not what it names, so a dangling link also counts as a taken
    // name.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // A hard link then an unlink never replaces a file that appeared meanwhile.
    fs::create_hard_link(index_path, target, ec);
    if (ec) {
      // The name was taken between the check and the link: the next number is tried. Other errors,
      // such as a folder in the index's place or a file system without hard links, fall back to a
      // rename.
      if (ec == std::errc::file_exists) continue;
      fs::rename(index_path, target, ec);
      if (ec) return Error::io(ec);
      return target;
    }
    fs::remove(index_path, ec);
    if (ec) return Error::io(ec);
    return target;
  }
  return Error::io("no free name to keep the unreadable library index");
}

}  // namespace velnor::index_file
