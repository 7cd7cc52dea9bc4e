#include "update/url.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>

#include "error/ascii.hpp"

namespace velnor::update {

namespace {

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::string given(text);
  std::optional<Address> out;
  if (curl_url_set(url, CURLUPART_URL, given.c_str(), 0) == CURLUE_OK) {
    auto scheme = part(url, CURLUPART_SCHEME);
    auto host = part(url, CURLUPART_HOST);
    if (scheme && host && !host->empty()) {
      Address a;
      a.scheme = ascii_lower(*scheme);
      a.host = *host;
      if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') {
        a.host = a.host.substr(1, a.host.size() - 2);
      }
      a.origin = a.scheme + "://" + *host;
      if (auto port = part(url, CURLUPART_PORT)) a.origin += ":" + *port;
      out = std::move(a);
    }
  }
  curl_url_cleanup(url);
  return out;
}

bool is_loopback_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool allowed_address(const Address& address) {
  if (address.scheme == "https") return true;
  return address.scheme == "http" && is_loopback_host(address.host);
}

}  // namespace velnor::update
