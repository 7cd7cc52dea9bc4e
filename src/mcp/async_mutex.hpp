// A mutual-exclusion lock for coroutines: waiting for it suspends the task instead of
// blocking a worker of the runtime. Waiters get the lock in arrival order.
#pragma once

#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace velnor {

class AsyncMutex {
 public:
  // Releases the lock when destroyed.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        mutex_ = std::exchange(o.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

   private:
    void release() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    AsyncMutex* mutex_ = nullptr;
  };

  boost::asio::awaitable<Guard> lock() {
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto resume = [shared]() {
            auto executor = boost::asio::get_associated_executor(*shared);
            boost::asio::post(executor, [shared]() { (*shared)(); });
          };
          std::unique_lock lock(mutex_);
          if (!locked_) {
            locked_ = true;
            lock.unlock();
            resume();
          } else {
            waiters_.push_back(std::move(resume));
          }
        },
        boost::asio::use_awaitable);
    co_return Guard(this);
  }

 private:
  void unlock() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next();  // the lock passes straight to the next waiter
  }

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace velnor
