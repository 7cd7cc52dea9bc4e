#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/work_queue.hpp"

namespace velnor::platform {
namespace {

TEST(WorkQueue, RunsEveryQueuedJobBeforeItEnds) {
  std::atomic<int> done{0};
  {
    WorkQueue queue(3);
    for (int i = 0; i < 50; ++i) {
      queue.push([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++done;
      });
    }
  }  // joins only after the queue is empty
  EXPECT_EQ(done, 50);
}

TEST(WorkQueue, JobsRunOnSeveralThreads) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  {
    WorkQueue queue(3);
    for (int i = 0; i < 6; ++i) {
      queue.push([&] {
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
      });
    }
  }
  EXPECT_GT(most, 1);
}

}  // namespace
}  // namespace velnor::platform
