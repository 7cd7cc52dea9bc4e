/*
 * Finds a locale name in files of KEY=value lines. system_locale gives the two paths to
 * system_locale_in, which reads them in order and passes each text to locale_from_config; a file
 * that yields no locale lets the next be tried.
 */
#include "platform/system_locale.hpp"

#include <map>
#include <sstream>

#include "files/regular.hpp"

namespace velnor::platform {

namespace {

constexpr std::uint64_t kMaxLocaleFile = 1 << 20;

std::string_view trim(std::string_view text) {
  // getline leaves the carriage return of a CRLF line in place, so it is trimmed too.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> locale_from_config(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view entry = trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = trim(entry.substr(eq + 1));
    // The size test stops a lone quote from matching itself as both ends. Quotes that do not pair
    // up stay in the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // A later line for the same key replaces the earlier one, even with an empty value.
    values[std::string(trim(entry.substr(0, eq)))] = std::string(value);
  }
  // This order decides, not the order of lines: with LC_ALL= empty and LANG=fr_FR.UTF-8, the
  // result is fr_FR.UTF-8.
  for (const char* key : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"}) {
    auto it = values.find(key);
    if (it != values.end() && !it->second.empty()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> system_locale() {
  return system_locale_in({"/etc/locale.conf", "/etc/default/locale"});
}

std::optional<std::string> system_locale_in(const std::vector<std::filesystem::path>& files) {
  // Opened as the application's own files are: a pipe in the place of one is passed over,
  // never waited on.
  for (const auto& path : files) {
    auto text = files::read_followed(path, kMaxLocaleFile);
    if (!text || !text->has_value()) continue;
    if (auto found = locale_from_config(**text)) return found;
  }
  return std::nullopt;
}

}  // namespace velnor::platform
