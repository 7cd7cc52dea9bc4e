#include "library/index_file.hpp"

#include <cerrno>
#include <cstdio>

#include "files/utf8.hpp"

namespace velnor::index_file {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The index is our own file, but it may have been edited: bound what the reader takes.
constexpr std::size_t kMaxDepth = 160;

bool too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::optional<bool> optional_flag(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

std::optional<std::vector<Entry>> parse(std::string_view text) {
  if (too_deep(text)) return std::nullopt;
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto version = root.find("version");
  auto books = root.find("books");
  if (version == root.end() || books == root.end()) return std::nullopt;
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() != 1) return std::nullopt;
  if (!books->is_array()) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(books->size());
  for (const auto& book : *books) {
    if (!book.is_object()) return std::nullopt;
    auto id = book.find("id");
    auto path = book.find("path");
    auto manifest = book.find("manifest");
    if (id == book.end() || path == book.end() || manifest == book.end()) return std::nullopt;
    if (!id->is_string() || !path->is_string()) return std::nullopt;
    auto parsed = manifest_from_json(*manifest);
    if (!parsed) return std::nullopt;
    auto missing = optional_flag(book, "missing");
    auto too_new = optional_flag(book, "tooNew");
    if (!missing || !too_new) return std::nullopt;
    entries.push_back(Entry{id->get<std::string>(), fs::path(path->get<std::string>()),
                            std::move(parsed).value(), *missing, *too_new});
  }
  return entries;
}

Result<std::string> serialise(const std::vector<Entry>& entries) {
  ordered_json books = ordered_json::array();
  for (const auto& entry : entries) {
    auto j = entry_to_json(entry);
    if (!j) return std::move(j).error();
    books.push_back(std::move(j).value());
  }
  ordered_json root = ordered_json::object();
  root["version"] = 1u;
  root["books"] = std::move(books);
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
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // A hard link then an unlink never replaces a file that appeared meanwhile.
    fs::create_hard_link(index_path, target, ec);
    if (ec) {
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
