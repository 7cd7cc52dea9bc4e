/*
 * Forwards requests to the webview and matches each answer to its waiting coroutine by id. An ask
 * files a slot in the pending table, sends the event and suspends until the slot is settled by an
 * answer, by the deadline or by fail_all; the first of them wins. One mutex guards the table, and
 * slots are settled after it is released.
 */
#include "mcp/requests.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <vector>

namespace velnor {

namespace asio = boost::asio;

nlohmann::ordered_json RequestEvent::to_json() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["kind"] = kind == RequestKind::List ? "list" : "call";
  // An absent name or arguments leaves its key out instead of writing null.
  if (name) out["name"] = *name;
  if (arguments) out["arguments"] = *arguments;
  out["client"] = client;
  return out;
}

namespace {

// A timer that is cancelled when its handle goes away. Made in place: a copy going
// out of scope would cancel the wait as soon as it was armed.
class ArmedTimer {
 public:
  explicit ArmedTimer(std::shared_ptr<asio::steady_timer> timer) : timer_(std::move(timer)) {}
  ArmedTimer(const ArmedTimer&) = delete;
  ArmedTimer& operator=(const ArmedTimer&) = delete;
  ~ArmedTimer() { timer_->cancel(); }

 private:
  std::shared_ptr<asio::steady_timer> timer_;
};

class RuntimeDeadlines final : public Deadlines {
 public:
  std::shared_ptr<void> arm(asio::any_io_executor executor, std::chrono::milliseconds delay,
                            std::function<void()> expire) override {
    auto timer = std::make_shared<asio::steady_timer>(executor, delay);
    timer->async_wait([expire = std::move(expire)](const boost::system::error_code& ec) {
      // Cancelling completes the wait with an error, which must not count as expiry. An expiry
      // already queued at that moment still runs, and the settled slot then refuses it.
      if (!ec) expire();
    });
    return std::make_shared<ArmedTimer>(std::move(timer));
  }
};

}  // namespace

std::shared_ptr<Deadlines> runtime_deadlines() { return std::make_shared<RuntimeDeadlines>(); }

Requests::Requests(std::unique_ptr<Webview> webview, std::chrono::milliseconds timeout,
                   std::shared_ptr<Deadlines> deadlines)
    : webview_(std::move(webview)), timeout_(timeout), deadlines_(std::move(deadlines)) {}

asio::awaitable<AskResult> Requests::ask(RequestKind kind, std::optional<std::string> name,
                                         std::optional<nlohmann::json> arguments,
                                         std::string client) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock in which fail_all sets the flag and empties the table, so a
    // request is either refused here or found there, never left behind.
    if (closed_.load()) co_return AskResult{std::nullopt, AskFailure::closed()};
    // Filed before the event is sent, because an answer that arrives early would otherwise find no
    // id and be lost.
    pending_.emplace(id, slot);
  }

  RequestEvent event{id, kind, std::move(name), std::move(arguments), std::move(client)};
  if (auto failure = webview_->request(event)) {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
    co_return AskResult{std::nullopt, AskFailure::failed(std::move(*failure))};
  }

  auto executor = co_await asio::this_coro::executor;
  // The callback shares ownership of the slot, so a late expiry still has a live object to settle.
  // The handle must be held through the wait, since dropping it cancels the timer.
  auto alarm = deadlines_->arm(executor, timeout_,
                               [slot] { slot->settle(Delivery{Delivery::Kind::Expired, {}}); });
  Delivery delivery = co_await slot->wait();
  alarm.reset();

  switch (delivery.kind) {
    case Delivery::Kind::Value: co_return AskResult{std::move(delivery.value), {}};
    case Delivery::Kind::Dropped: co_return AskResult{std::nullopt, AskFailure::closed()};
    case Delivery::Kind::Expired: break;
  }
  {
    // Gone before a late answer can find it.
    std::lock_guard lock(mutex_);
    // Only expiry leaves the entry in the table; respond and fail_all take it out before they
    // settle. An answer may still have removed it in the meantime, hence the check.
    auto it = pending_.find(id);
    if (it != pending_.end() && it->second == slot) pending_.erase(it);
  }
  co_return AskResult{std::nullopt, AskFailure::timeout()};
}

void Requests::respond(std::uint64_t id, nlohmann::json value) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    // An id that is unknown, already answered or timed out is ignored.
    if (it == pending_.end()) return;
    slot = std::move(it->second);
    pending_.erase(it);
  }
  // Refused when the wait already ended (its time ran out meanwhile): the value is dropped.
  slot->settle(Delivery{Delivery::Kind::Value, std::move(value)});
}

void Requests::fail_all() {
  std::map<std::uint64_t, std::shared_ptr<Slot>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_.store(true);
    // Swapping empties the table in one step, so an answer arriving afterwards finds no entry.
    dropped.swap(pending_);
  }
  for (auto& [id, slot] : dropped) slot->settle(Delivery{Delivery::Kind::Dropped, {}});
}

std::size_t Requests::waiting() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace velnor
