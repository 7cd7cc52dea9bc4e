/*
 * Downloads one http or https address into memory and returns its bytes or an error. The address
 * is checked first, then a single blocking curl transfer feeds its chunks to a sink on the
 * caller's stack. Afterwards size is judged first, then curl's result, then the content type, so a
 * web page is refused only once its body has arrived.
 */
#include "media/fetch.hpp"

#include <algorithm>

#include "error/ascii.hpp"
#include "error/network_library.hpp"
#include "error/quote.hpp"

namespace velnor::media {

namespace {

struct Sink {
  std::string body;
  std::uint64_t limit = 0;
  bool too_big = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit; exactly `limit` bytes still
  // pass.
  if (sink->body.size() + n > sink->limit) {
    sink->too_big = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

Status check_web_address(std::string_view url) {
  const auto refuse = [url] { return Error::bad_request("the address " + velnor::quoted(url) + " is not a web address"); };
  if (url.size() > 32 * 1024 || std::any_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      }))
    return refuse();
  const std::string lower = ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  const bool web = lower.starts_with("http://") || lower.starts_with("https://");
  const std::size_t host = lower.starts_with("https://") ? 8 : 7;
  if (!web || url.size() <= host) return refuse();
  return {};
}

bool refused_type(std::string_view content_type) {
  std::string type = ascii_lower(content_type.substr(0, content_type.find(';')));
  // ` Text/HTML ; charset=utf-8` ends up as `text/html`. For blanks only, the first erase empties
  // the string and npos + 1 wraps to 0, so the second is harmless.
  type.erase(0, type.find_first_not_of(" \t"));
  type.erase(type.find_last_not_of(" \t") + 1);
  return type.starts_with("text/") || type == "application/xhtml+xml" || type == "application/json" ||
         type == "application/javascript" || type == "application/ecmascript";
}

Result<std::string> fetch(std::string_view url, const FetchLimits& limits) {
  VELNOR_TRY(check_web_address(url));
  const auto failed = [url](const std::string& why) {
    return Error::bad_request("the file at " + velnor::quoted(url) + " could not be fetched: " + why);
  };
  auto lib = network_library();
  if (!lib) return failed(lib.error().text());
  const NetworkLibrary& net = **lib;
  CURL* curl = net.easy_init();
  if (!curl) return failed("no connection could be made");
  const std::string address(url);
  Sink sink;
  sink.limit = limits.max_bytes;
  net.easy_setopt(curl, CURLOPT_URL, address.c_str());
  net.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  net.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  net.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  net.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Acts on a size the server announces; on_data counts what really arrives.
  net.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  net.easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeout_seconds);
  net.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  net.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  net.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  net.easy_setopt(curl, CURLOPT_USERAGENT, "Velnor");
  net.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  net.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = net.easy_perform(curl);
  char* type = nullptr;
  net.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // The string belongs to the curl handle, so it is copied before the cleanup.
  const std::string content_type = type ? type : "";
  net.easy_cleanup(curl);
  // Comes before the general check because on_data's abort reaches curl as a mere write error.
  if (sink.too_big || code == CURLE_FILESIZE_EXCEEDED) return failed("it is larger than a book can keep");
  if (code != CURLE_OK) return failed(net.easy_strerror(code));
  if (refused_type(content_type)) return failed("the answer is " + velnor::quoted(content_type) + ", not a file");
  return std::move(sink.body);
}

}  // namespace velnor::media
