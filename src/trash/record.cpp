/*
 * Converts trash records to and from JSON, and turns the books found in the trash into a sorted
 * list with the days each has left. The time functions work on plain seconds and take `now` from
 * the caller, so a list is dated by a single moment.
 */
#include "trash/record.hpp"

#include <algorithm>
#include <tuple>

#include "error/json_depth.hpp"
#include "trash/time.hpp"

namespace velnor::trash {

using nlohmann::ordered_json;

Result<std::string> record_to_bytes(const Record& record) {
  ordered_json doc;
  doc["id"] = record.id;
  doc["title"] = record.title;
  doc["originalPath"] = record.original_path;
  doc["trashedAt"] = record.trashed_at;
  doc["manifest"] = manifest_to_json(record.manifest);
  // Assigning a string does not check its encoding; dump does, and throws on invalid UTF-8.
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Error::json(e.what());
  }
}

Result<Record> parse_record(std::string_view bytes) {
  // The record repeats the book's manifest one level down.
  auto read = read_json(bytes, "the trash record", 1);
  if (!read) return std::move(read).error();
  const nlohmann::json& doc = *read;
  if (!doc.is_object()) return Error::json("a trash record must be an object");
  Record record;
  // Pairs each key with the field it fills, so one loop checks them all; the first bad key in this
  // order is the one reported.
  const std::pair<const char*, std::string*> texts[] = {
      {"id", &record.id},
      {"title", &record.title},
      {"originalPath", &record.original_path},
      {"trashedAt", &record.trashed_at},
  };
  for (const auto& [key, out] : texts) {
    auto it = doc.find(key);
    if (it == doc.end()) return Error::json(std::string("missing field `") + key + "`");
    if (!it->is_string()) return Error::json(std::string("`") + key + "` must be a string");
    *out = it->get<std::string>();
  }
  auto manifest = doc.find("manifest");
  if (manifest == doc.end()) return Error::json("missing field `manifest`");
  auto parsed = manifest_from_json(*manifest);
  if (!parsed) return std::move(parsed).error();
  record.manifest = std::move(*parsed);
  return record;
}

std::uint64_t days_left(std::uint64_t trashed, std::uint64_t now) {
  // With 86,401 seconds left the result is 1 + 1 = 2 days, with 86,400 it is 1, and with one
  // second still 1.
  const std::uint64_t due = trashed + kRetention;
  if (due <= now) return 0;
  const std::uint64_t left = due - now;
  return left / kDay + (left % kDay != 0 ? 1 : 0);
}

// Turns true at the same second at which days_left reaches 0.
bool expired(std::uint64_t trashed, std::uint64_t now) { return now >= trashed + kRetention; }

std::vector<TrashEntry> trash_entries(const std::vector<Trashed>& books, std::uint64_t now) {
  std::vector<std::pair<std::uint64_t, TrashEntry>> timed;
  timed.reserve(books.size());
  for (const Trashed& b : books) {
    // An undated book gets time 0, which the newest-first order puts at the end, and 2,592,000 /
    // 86,400 = 30 days left.
    const std::uint64_t t = b.since.value_or(0);
    const std::uint64_t left = b.since ? days_left(t, now) : kRetention / kDay;
    timed.emplace_back(t, TrashEntry{b.id, b.title, b.manifest, b.trashed_at, left});
  }
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.id < b.second.id;
  });
  std::vector<TrashEntry> out;
  out.reserve(timed.size());
  // The time served only as the sort key and is dropped here.
  for (auto& [t, entry] : timed) out.push_back(std::move(entry));
  return out;
}

ordered_json trash_entry_to_json(const TrashEntry& entry) {
  ordered_json out;
  out["id"] = entry.id;
  out["title"] = entry.title;
  out["manifest"] = manifest_to_json(entry.manifest);
  out["trashedAt"] = entry.trashed_at;
  out["daysLeft"] = entry.days_left;
  return out;
}

}  // namespace velnor::trash
