#include "platform/text_rules.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace velnor::platform {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> language_tag(std::string_view locale) {
  auto cut = locale.find_first_of(".@");
  std::string_view base = locale.substr(0, cut);
  if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
  std::string tag(base);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::optional<std::string> preferred_language_from_env() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return language_tag(value);
  }
  return std::nullopt;
}

bool call_from_origin(const std::map<std::string, std::string>& headers, std::string_view origin) {
  auto named = headers.find("origin");
  if (named != headers.end()) return named->second == origin;
  auto referer = headers.find("referer");
  if (referer == headers.end()) return false;
  std::string page = std::string(origin) + "/";
  return referer->second.starts_with(page);
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  using nlohmann::json;
  std::string name = json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string payload(payload_json.empty() ? std::string_view("null") : payload_json);
  return "window.__VELNOR_EMIT__&&window.__VELNOR_EMIT__(" + name + "," + payload + ")";
}

}  // namespace velnor::platform
