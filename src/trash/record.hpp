// What the trash keeps beside a trashed book ("<id>.json") and what it lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"
#include "velnor/manifest.hpp"

namespace velnor::trash {

inline constexpr std::uint64_t kRetention = 2'592'000;  // 30 days
inline constexpr std::uint64_t kDay = 86'400;

struct Record {
  std::string id;
  std::string title;
  std::string original_path;
  std::string trashed_at;
  Manifest manifest;

  bool operator==(const Record& other) const = default;
};

// {"id","title","originalPath","trashedAt","manifest"}, two-space indented. Json when
// a text is not valid UTF-8.
Result<std::string> record_to_bytes(const Record& record);
// All five members required, other members ignored; Json otherwise.
Result<Record> parse_record(std::string_view bytes);

// One item of the trash list.
struct TrashEntry {
  std::string id;
  std::string title;
  Manifest manifest;
  std::string trashed_at;  // as stored
  std::uint64_t days_left = 0;

  bool operator==(const TrashEntry& other) const = default;
};

// A book in the trash as the trash shows it: its book file "<id>.velnor", with the
// facts of its record when the record can be read and names that id, else those of the
// book's own manifest.
struct Trashed {
  std::string id;          // from the book file's name
  std::string title;
  Manifest manifest;
  std::string trashed_at;  // the record's text; empty without a record
  std::optional<std::uint64_t> since;  // trashed_at in seconds; nothing when it cannot be dated
  std::string trouble;     // why the record is not used or cannot be dated; empty when sound
};

// Whole days, rounded up, until the book is purged; 0 once it is due.
std::uint64_t days_left(std::uint64_t trashed, std::uint64_t now);

// Whether the purge at `now` deletes a book trashed at `trashed`.
bool expired(std::uint64_t trashed, std::uint64_t now);

// The trash list: newest first, equal times by id in byte order. A book that cannot be
// dated is never purged: it is listed last, with the whole retention left.
std::vector<TrashEntry> trash_entries(const std::vector<Trashed>& books, std::uint64_t now);

// {"id","title","manifest","trashedAt","daysLeft"}.
nlohmann::ordered_json trash_entry_to_json(const TrashEntry& entry);

}  // namespace velnor::trash
