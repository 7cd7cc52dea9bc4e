// The table that pairs an assistant request forwarded to the page with the page's
// answer. Each request gets an id, goes out as the event `mcp://request`, and waits
// for `respond` with that id, its timeout, or the table's closing; its entry never
// outlives its wait. The table's lock is held for single operations only.
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp/one_shot.hpp"

namespace velnor {

enum class RequestKind { List, Call };

// The payload of `mcp://request`.
struct RequestEvent {
  std::uint64_t id = 0;
  RequestKind kind = RequestKind::List;
  std::optional<std::string> name;               // calls only
  std::optional<nlohmann::json> arguments;       // calls only, when the assistant sent an object
  std::string client;

  // Keys in the order id, kind, name, arguments, client; absent ones left out.
  nlohmann::ordered_json to_json() const;
};

// Where forwarded requests go: the page, or a test's stand-in.
class Webview {
 public:
  virtual ~Webview() = default;
  // Hands the event over; the failure text when it cannot be delivered.
  virtual std::optional<std::string> request(const RequestEvent& event) = 0;
  // Tells the page which assistant connected; a failure is ignored.
  virtual void client(const std::string& name) = 0;
};

// Why a forwarded request ended without a value.
struct AskFailure {
  enum class Kind { Timeout, Closed, Failed };
  Kind kind = Kind::Failed;
  std::string text;  // Failed only: why

  static AskFailure timeout() { return {Kind::Timeout, {}}; }
  static AskFailure closed() { return {Kind::Closed, {}}; }
  static AskFailure failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  bool operator==(const AskFailure&) const = default;
};

// The page's answer, or why there is none.
struct AskResult {
  std::optional<nlohmann::json> value;
  AskFailure failure;
  bool ok() const { return value.has_value(); }
};

// Arms the wait of one forwarded request. The application's uses the runtime's timers;
// tests use their own clock.
class Deadlines {
 public:
  virtual ~Deadlines() = default;
  // Calls `expire` once after `delay` unless the returned handle is dropped first.
  virtual std::shared_ptr<void> arm(boost::asio::any_io_executor executor,
                                    std::chrono::milliseconds delay,
                                    std::function<void()> expire) = 0;
};
std::shared_ptr<Deadlines> runtime_deadlines();

class Requests {
 public:
  Requests(std::unique_ptr<Webview> webview, std::chrono::milliseconds timeout,
           std::shared_ptr<Deadlines> deadlines = runtime_deadlines());

  // Forwards one request and waits for its answer.
  boost::asio::awaitable<AskResult> ask(RequestKind kind, std::optional<std::string> name,
                                        std::optional<nlohmann::json> arguments, std::string client);
  // The answer for `id`; an unknown, answered, timed-out or failed id changes nothing.
  void respond(std::uint64_t id, nlohmann::json value);
  // Closes the table for good: every waiting request ends Closed at once.
  void fail_all();

  Webview& webview() { return *webview_; }
  // Requests still waiting (for tests and diagnostics).
  std::size_t waiting() const;

 private:
  struct Delivery {
    enum class Kind { Value, Dropped, Expired } kind = Kind::Dropped;
    nlohmann::json value;
  };
  using Slot = OneShot<Delivery>;

  std::unique_ptr<Webview> webview_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Deadlines> deadlines_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Slot>> pending_;  // guarded by mutex_
  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<bool> closed_{false};  // set and read under mutex_
};

}  // namespace velnor
