#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

// Two jobs that each wait for the other to be running: they meet only when the queue runs
// them at the same time. The wait ends as soon as they meet; its bound only ends a failing
// run (jobs run one at a time), however long a loaded machine takes to start a thread.
TEST(WorkQueue, JobsRunOnSeveralThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int met = 0;
  {
    WorkQueue queue(3);
    for (int i = 0; i < 2; ++i) {
      queue.push([&] {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2 || met > 0; })) ++met;
        --inside;
      });
    }
  }
  EXPECT_EQ(met, 2);
}

}  // namespace
}  // namespace velnor::platform
