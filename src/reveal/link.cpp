/*
 * Tests the form and scheme of an address, then hands it to xdg-open through `start`. Only
 * open_link joins the two steps: open_link_call checks nothing, so its caller must have run
 * check_link first.
 */
#include "reveal/link.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "error/ascii.hpp"
#include "error/quote.hpp"

namespace velnor::reveal {

namespace {

constexpr std::size_t kMaxLink = 32 * 1024;
constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Status check_link(std::string_view url) {
  const auto refuse = [url] {
    return Error::bad_request("the address " + velnor::quoted(url) + " is not a link that can be opened");
  };
  if (url.empty() || url.size() > kMaxLink) return refuse();
  // Bytes up to the space and DEL: a shell never sees the address, but a program
  // taking it apart must not either.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and
        // would be refused as if below the space.
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      }))
    return refuse();
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_letter(url[0])) return refuse();
  const std::string scheme = ascii_lower(url.substr(0, colon));
  if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) return refuse();
  const std::string_view rest = url.substr(colon + 1);
  if (rest.empty()) return refuse();
  if ((scheme == "http" || scheme == "https") && (!rest.starts_with("//") || rest.size() == 2)) return refuse();
  return {};
}

Argv open_link_call(std::string_view url) { return {"xdg-open", std::string(url)}; }

Status open_link(std::string_view url) {
  VELNOR_TRY(check_link(url));
  return start(open_link_call(url), {});
}

}  // namespace velnor::reveal
