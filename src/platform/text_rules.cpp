#include "platform/text_rules.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "error/hex.hpp"

namespace velnor::platform {

namespace {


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
    int hi = hex_digit_value(text[i + 1]);
    int lo = hex_digit_value(text[i + 2]);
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

namespace {

// A JavaScript string literal of `text`. JSON's string form is one, but for the line
// and paragraph separators, which older engines end a literal at.
std::string string_literal(std::string_view text) {
  using nlohmann::json;
  std::string literal = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(literal.size());
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal.compare(i, 3, "\xE2\x80\xA8") == 0 || literal.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += literal[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += literal[i];
  }
  return out;
}

}  // namespace

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload goes as JSON text that the page parses: evaluated as an object literal,
  // a "__proto__" key of an assistant's arguments would become the object's prototype.
  const std::string_view payload = payload_json.empty() ? std::string_view("null") : payload_json;
  return "window.__VELNOR_EMIT__&&window.__VELNOR_EMIT__(" + string_literal(event) + "," + string_literal(payload) +
         ")";
}

}  // namespace velnor::platform
