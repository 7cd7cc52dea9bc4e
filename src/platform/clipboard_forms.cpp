/*
 * Translates between the target names a clipboard lists and the few types the page knows, and
 * turns HTML bytes into clean UTF-8. offered_types says what can be asked for; target_for then
 * finds the name to read it under.
 */
#include "platform/clipboard_forms.hpp"

#include <algorithm>

#include "files/utf8.hpp"

namespace velnor::platform {

namespace {

bool has(const std::vector<std::string>& targets, std::string_view target) {
  return std::find(targets.begin(), targets.end(), target) != targets.end();
}

bool is_text_target(std::string_view target) {
  // The semicolon lets "text/plain;charset=utf-8" through but not a longer type name that merely
  // begins with text/plain.
  return target == "UTF8_STRING" || target == "STRING" || target == "TEXT" || target == "COMPOUND_TEXT" ||
         target == "text/plain" || target.starts_with("text/plain;");
}

std::string without_nul(std::string text) {
  std::erase(text, '\0');
  return text;
}

}  // namespace

std::vector<std::string> offered_types(const std::vector<std::string>& targets) {
  std::vector<std::string> out;
  if (has(targets, "text/html")) out.emplace_back("text/html");
  if (std::any_of(targets.begin(), targets.end(), [](const std::string& t) { return is_text_target(t); })) {
    out.emplace_back("text/plain");
  }
  if (has(targets, "image/png")) out.emplace_back("image/png");
  // Either spelling gives one entry, under the standard name; target_for turns it back into the
  // spelling offered.
  if (has(targets, "image/jpeg") || has(targets, "image/jpg")) out.emplace_back("image/jpeg");
  return out;
}

std::optional<std::string> target_for(std::string_view type, const std::vector<std::string>& targets) {
  if (type == "text/html" && has(targets, "text/html")) return "text/html";
  if (type == "image/png" && has(targets, "image/png")) return "image/png";
  if (type == "image/jpeg") {
    if (has(targets, "image/jpeg")) return "image/jpeg";
    if (has(targets, "image/jpg")) return "image/jpg";
  }
  return std::nullopt;
}

std::string html_as_utf8(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto a = static_cast<unsigned char>(bytes[0]);
    const auto b = static_cast<unsigned char>(bytes[1]);
    // FE FF marks big-endian, which sets the flag. NULs go only after decoding: in UTF-16 the
    // bytes 3C 00 are one "<", so dropping zeros earlier would break the pairs.
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) return without_nul(files::decode_utf16(bytes.substr(2), a == 0xFE));
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Some programs end what they offer with a NUL.
  return without_nul(files::lossy_utf8(bytes));
}

}  // namespace velnor::platform
