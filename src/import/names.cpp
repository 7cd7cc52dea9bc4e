/*
 * Splits file names into stem and extension and lower-cases text with ICU. Both splitters go
 * through final_component, so they agree on which part of a path is the name.
 */
#include "import/names.hpp"

#include <unicode/ucasemap.h>

#include <memory>

#include "files/utf8.hpp"

namespace velnor::import {

// The result is a view into `name`. "a/b/./" gives "b", since later empty and "." parts do not
// replace it; "a/.." and "" give nothing.
std::optional<std::string_view> final_component(std::string_view name) {
  std::optional<std::string_view> last;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (!part.empty() && part != ".") last = part;
    // When no slash is left, `end` is the size and this steps past it, which ends the loop.
    at = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::string file_stem(std::string_view name) {
  const auto component = final_component(name);
  if (!component) return {};
  const std::size_t dot = component->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(*component);
  return std::string(component->substr(0, dot));
}

std::string lower_extension(std::string_view name) {
  const auto component = final_component(name);
  if (!component) return {};
  const std::size_t dot = component->rfind('.');
  // A dot at index 0 marks a hidden name, not an extension: ".md" has none here and stays whole in
  // file_stem. "A.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return unicode_lower(component->substr(dot + 1));
}

// Bytes that are not UTF-8 are replaced first. If ICU fails, that text comes back with its case
// unchanged, so callers see no error.
std::string unicode_lower(std::string_view text) {
  const std::string input = files::lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return input;
  // Lower-casing grows a text by at most three times (U+0130 gives two code points).
  std::string out(input.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  const int32_t length =
      ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), input.data(),
                           static_cast<int32_t>(input.size()), &status);
  if (U_FAILURE(status)) return input;
  // ICU returns the length written without a terminator; the spare room is cut off.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace velnor::import
