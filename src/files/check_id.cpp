/*
 * Compares each byte with fixed ASCII ranges, whatever the locale, so slashes, dots, spaces and
 * the bytes of accented letters are all refused.
 */
#include "files/check_id.hpp"

#include "error/quote.hpp"

namespace velnor::files {

Status check_id(std::string_view id) {
  bool ok = !id.empty();
  for (const char ch : id) {
    const bool alnum = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!alnum && ch != '-') {
      ok = false;
      break;
    }
  }
  if (!ok) return Error::bad_request("invalid book id " + velnor::quoted(id));
  return {};
}

}  // namespace velnor::files
