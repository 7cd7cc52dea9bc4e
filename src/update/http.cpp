#include "update/http.hpp"

#include <deque>

#include "error/network_library.hpp"
#include "update/url.hpp"

namespace velnor::update {

namespace {

using Clock = std::chrono::steady_clock;

// Why a transfer was ended from its progress callback. The speed floor and the deadline
// are judged here, on our own clock, so that the reason given is the limit that was
// actually passed (the network library's own timers round, and can fire a little early).
enum class Ended { No, Stopped, Slow, Deadline };

struct Transfer {
  std::string body;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
  const std::atomic<bool>* stop = nullptr;
  Clock::time_point began;
  std::chrono::milliseconds deadline{0};
  std::uint64_t min_speed = 0;
  std::chrono::seconds slow_window{0};
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples;  // bytes received by then
  Ended ended = Ended::No;

  // The judgement at one progress call: past the deadline, or fewer bytes over the last
  // whole window than the floor allows.
  Ended judge(Clock::time_point now) {
    if (stop && stop->load()) return Ended::Stopped;
    if (now - began >= deadline) return Ended::Deadline;
    const std::uint64_t received = body.size();
    // A sample a tenth of a second at most: the library calls this for every block received.
    if (samples.empty() || now - samples.back().first >= std::chrono::milliseconds(100)) {
      samples.emplace_back(now, received);
    }
    if (now - began < slow_window) return Ended::No;
    // Keep the newest sample at least a window old as the reference.
    while (samples.size() > 1 && now - samples[1].first >= slow_window) samples.pop_front();
    const auto [then, before] = samples.front();
    if (now - then < slow_window) return Ended::No;
    const double seconds = std::chrono::duration<double>(now - then).count();
    return static_cast<double>(received - before) < static_cast<double>(min_speed) * seconds ? Ended::Slow
                                                                                            : Ended::No;
  }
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
  t->ended = t->judge(Clock::now());
  return t->ended == Ended::No ? 0 : 1;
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
  auto lib = network_library();
  if (!lib) return Error::update(name + " could not be fetched: " + lib.error().text());
  const NetworkLibrary& net = **lib;
  CURL* curl = net.easy_init();
  if (!curl) return Error::update(name + " could not be fetched: the network library did not start");
  Transfer transfer;
  transfer.max_bytes = limits.max_bytes;
  transfer.stop = stop;
  transfer.deadline = limits.deadline;
  transfer.min_speed = limits.min_speed;
  transfer.slow_window = limits.slow_window;
  std::string target(url);
  char error_text[CURL_ERROR_SIZE] = {0};
  net.easy_setopt(curl, CURLOPT_URL, target.c_str());
  // Redirects only to HTTPS; a plain address was allowed above only for loopback tests.
  net.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, address->scheme == "http" ? "http" : "https");
  net.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  net.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  net.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  net.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  net.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // A backstop only: the deadline and the floor are judged in the progress callback,
  // which the library calls at least about once a second, data or not.
  net.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count() + 2000));
  net.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  net.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  net.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  net.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  net.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  net.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  net.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  net.easy_setopt(curl, CURLOPT_USERAGENT, "Velnor updater");
  transfer.began = Clock::now();
  CURLcode code = net.easy_perform(curl);
  long status = 0;
  net.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  net.easy_cleanup(curl);

  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Error::update(name + " is larger than " + size_text(limits.max_bytes));
  }
  const bool too_long = transfer.ended == Ended::Deadline ||
                        (code == CURLE_OPERATION_TIMEDOUT && Clock::now() - transfer.began >= limits.deadline);
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.ended == Ended::Stopped) {
    return Error::update(name + " was not fetched: the application is closing");
  }
  if (too_long) {
    return Error::update(name + " could not be fetched: it did not arrive within " + duration_text(limits.deadline));
  }
  if (transfer.ended == Ended::Slow || code == CURLE_OPERATION_TIMEDOUT) {
    if (!transfer.body.empty()) {
      return Error::update(name + " could not be fetched: it came slower than " + size_text(limits.min_speed) +
                           " a second");
    }
    return Error::update(name + " could not be fetched: the server did not answer in time");
  }
  if (code != CURLE_OK) {
    std::string why = error_text[0] ? error_text : net.easy_strerror(code);
    return Error::update(name + " could not be fetched: " + why);
  }
  if (status < 200 || status >= 300) {
    return Error::update(name + " could not be fetched: the server answered HTTP " + std::to_string(status));
  }
  return std::move(transfer.body);
}

}  // namespace velnor::update
