// One value handed once to one waiting coroutine (the runtime has no channels). The
// first `settle` wins and later ones are refused; the waiter resumes on its own
// executor, at once when the value came before it started waiting.
#pragma once

#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velnor {

template <class T>
class OneShot {
 public:
  // False when a value was already settled (this one is dropped).
  bool settle(T value) {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex_);
      if (value_) return false;
      value_.emplace(std::move(value));
      resume = std::move(resume_);
    }
    if (resume) resume();
    return true;
  }

  bool settled() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

  // For one waiter only; the object must live until the wait has completed.
  boost::asio::awaitable<T> wait() {
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto resume = [shared]() {
            auto executor = boost::asio::get_associated_executor(*shared);
            boost::asio::post(executor, [shared]() { (*shared)(); });
          };
          std::unique_lock lock(mutex_);
          if (value_) {
            lock.unlock();
            resume();
          } else {
            resume_ = std::move(resume);
          }
        },
        boost::asio::use_awaitable);
    std::lock_guard lock(mutex_);
    co_return std::move(*value_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
  std::function<void()> resume_;
};

}  // namespace velnor
