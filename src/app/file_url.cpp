/*
 * Turns a file URL into a local path in two passes: the scheme, query, fragment and host are
 * checked and cut away first, then the rest is percent-decoded segment by segment.
 */
#include "app/file_url.hpp"

#include <string>

#include "error/ascii.hpp"
#include "error/hex.hpp"

namespace velnor {

namespace {


}  // namespace

std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || !same_ascii_case(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !same_ascii_case(host, "localhost")) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;  // no path at all
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;  // not a hierarchical path

  std::string path;
  // Starts past the leading slash. Empty segments survive, so "/a//b" stays "/a//b".
  std::size_t start = 1;
  for (;;) {
    auto end = rest.find('/', start);
    std::string_view segment = rest.substr(start, end == std::string_view::npos ? end : end - start);
    path += '/';
    for (std::size_t i = 0; i < segment.size(); ++i) {
      if (segment[i] != '%') {
        path += segment[i];
        continue;
      }
      // A '%' that starts no valid escape stands for itself.
      int hi = i + 2 < segment.size() ? hex_digit_value(segment[i + 1]) : -1;
      int lo = i + 2 < segment.size() ? hex_digit_value(segment[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        path += '%';
        continue;
      }
      // "%20" gives 2 * 16 + 0 = 32, a space.
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Checked after decoding, because "%00" only becomes a NUL there.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace velnor
