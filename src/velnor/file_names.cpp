/*
 * Turns a title into a file stem and looks for a name in a folder that is still free. stem_for
 * decodes the title, collapses its spaces, cuts it by characters and then by bytes, and falls back
 * to "Untitled" when nothing remains. The order matters, since a cut can leave a full stop or
 * space at the end that must be trimmed again. free_path adds a counter to that stem until lstat
 * finds nothing there.
 */
#include "velnor/file_names.hpp"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "files/utf8.hpp"

namespace velnor {
namespace {

constexpr std::size_t kMaxChars = 80;
// 255 bytes per name on common file systems, less the room for " <counter>", ".<ext>" and
// the temporary name ".<name>.writing".
constexpr std::size_t kMaxStemBytes = 200;

// Control characters and those Windows forbids in file names. stem_for turns them into spaces, so
// they separate words instead of joining them.
bool replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<':
    case U'>': case U'?': case U'\\': case U'|': return true;
    default: return false;
  }
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Names that Windows keeps for devices, in either case of ASCII letters. The whole stem must
// match: "con" does, "console" does not.
bool reserved_device(std::u32string_view stem) {
  static constexpr std::array<std::u32string_view, 22> kNames = {
      U"CON",  U"PRN",  U"AUX",  U"NUL",  U"COM1", U"COM2", U"COM3", U"COM4",
      U"COM5", U"COM6", U"COM7", U"COM8", U"COM9", U"LPT1", U"LPT2", U"LPT3",
      U"LPT4", U"LPT5", U"LPT6", U"LPT7", U"LPT8", U"LPT9"};
  for (const std::u32string_view name : kNames) {
    if (name.size() != stem.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char32_t c = stem[i];
      if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      same = c == name[i];
    }
    if (same) return true;
  }
  return false;
}

void trim_end(std::u32string& text) {
  while (!text.empty() && (text.back() == U'.' || text.back() == U' ')) text.pop_back();
}

std::size_t utf8_length(std::u32string_view text) {
  std::size_t n = 0;
  // "a" takes 1 byte, "é" 2, "€" 3 and an emoji beyond U+FFFF 4.
  for (const char32_t c : text) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return n;
}

}  // namespace

std::string stem_for(std::string_view title) {
  std::u32string collapsed;
  bool pending_space = false;
  for (char32_t c : files::decode_utf8_lossy(title)) {
    if (replaced(c)) c = U' ';
    if (white_space(c)) {
      // A space is only noted here and written when a visible character follows, so runs shrink to
      // one and both ends stay bare: " a / b " becomes "a b".
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed.push_back(U' ');
    pending_space = false;
    collapsed.push_back(c);
  }
  if (collapsed.size() > kMaxChars) collapsed.resize(kMaxChars);
  trim_end(collapsed);
  // A leading full stop would hide the file from the folder scan.
  std::size_t lead = 0;
  while (lead < collapsed.size() && (collapsed[lead] == U'.' || collapsed[lead] == U' ')) ++lead;
  collapsed.erase(0, lead);
  while (utf8_length(collapsed) > kMaxStemBytes) collapsed.pop_back();
  // Whole characters were dropped, so no UTF-8 sequence is split: 80 characters of 3 bytes (240)
  // shrink to 66 (198). The new last one may be a full stop or space.
  trim_end(collapsed);
  if (collapsed.empty()) return "Untitled";
  // Tested after the trimming, so that "CON." is caught as well and becomes "CON book".
  const bool device = reserved_device(collapsed);
  std::string stem;
  for (const char32_t c : collapsed) files::append_utf8(stem, c);
  if (device) stem += " book";
  return stem;
}

std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view title,
                                std::string_view extension) {
  const std::string stem = stem_for(title);
  const std::string suffix = "." + std::string(extension);
  std::filesystem::path candidate = folder / (stem + suffix);
  for (std::uint64_t n = 2;; ++n) {
    struct stat st {};
    // lstat: a dangling link still occupies its name, and a no-replace move onto it
    // would fail every time.
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    // Built from the stem each time, so "Plan 2" is followed by "Plan 3" and not "Plan 2 3".
    candidate = folder / (stem + " " + std::to_string(n) + suffix);
  }
}

}  // namespace velnor
