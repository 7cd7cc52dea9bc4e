#include "update/http.hpp"

#include <curl/curl.h>

#include <mutex>

#include "update/url.hpp"

namespace velnor::update {

namespace {

struct Transfer {
  std::string body;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
  const std::atomic<bool>* stop = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;  // a short write aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->stop && t->stop->load() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string size_text(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 60000 == 0) return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

}  // namespace

Result<std::string> fetch(std::string_view url, std::string_view what, const FetchLimits& limits,
                          const std::atomic<bool>* stop) {
  std::string name(what);
  auto address = parse_address(url);
  if (!address) return Error::update(name + " has no valid address");
  if (!allowed_address(*address)) {
    return Error::update(name + " must come over HTTPS (plain HTTP only from this computer)");
  }
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return Error::update(name + " could not be fetched: the network library did not start");
  Transfer transfer;
  transfer.max_bytes = limits.max_bytes;
  transfer.stop = stop;
  std::string target(url);
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  // Redirects only to HTTPS; a plain address was allowed above only for loopback tests.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, address->scheme == "http" ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.min_speed));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.slow_window.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velnor updater");
  // Timed here, around the whole transfer: at its deadline this is never short of it.
  const auto began = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(curl);
  const auto took = std::chrono::steady_clock::now() - began;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Error::update(name + " is larger than " + size_text(limits.max_bytes));
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return Error::update(name + " was not fetched: the application is closing");
  if (code == CURLE_OPERATION_TIMEDOUT) {
    if (took >= limits.deadline) {
      return Error::update(name + " could not be fetched: it did not arrive within " + duration_text(limits.deadline));
    }
    if (!transfer.body.empty()) {
      return Error::update(name + " could not be fetched: it came slower than " + size_text(limits.min_speed) +
                           " a second");
    }
    return Error::update(name + " could not be fetched: the server did not answer in time");
  }
  if (code != CURLE_OK) {
    std::string why = error_text[0] ? error_text : curl_easy_strerror(code);
    return Error::update(name + " could not be fetched: " + why);
  }
  if (status < 200 || status >= 300) {
    return Error::update(name + " could not be fetched: the server answered HTTP " + std::to_string(status));
  }
  return std::move(transfer.body);
}

}  // namespace velnor::update
