#include "library/watch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "files/atomic.hpp"
#include "library/library_state.hpp"
#include "library/library_test_support.hpp"

namespace velnor::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts callbacks and lets a test wait for one with a generous bound.
class Counter {
 public:
  void hit() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for_at_least(int n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

struct Watching : ::testing::Test {
  test::ScratchDir temp;
  fs::path folder = temp.path() / "Velnor";
  Counter counter;
  Watching() { fs::create_directories(folder); }

  std::shared_ptr<Watcher> watch(std::chrono::milliseconds quiet = kQuiet,
                                 std::chrono::milliseconds cap = kMaxDelay) {
    auto started = start(folder, [this] { counter.hit(); }, quiet, cap);
    EXPECT_TRUE(started.ok()) << started.error().message();
    return started.ok() ? *started : nullptr;
  }
};

TEST_F(Watching, OneBurstOfBookChangesRunsTheCallbackOnce) {
  // A quiet time well above any pause a loaded machine puts between the three steps.
  auto watcher = watch(1s, 10s);
  // An atomic save (dot-named temporary file renamed over the book), a copy, a removal.
  ASSERT_TRUE(files::write_bytes_atomically(folder / "A.velnor", "a").ok());
  fs::copy_file(folder / "A.velnor", folder / "A copy.velnor");
  fs::remove(folder / "A copy.velnor");
  ASSERT_TRUE(counter.wait_for_at_least(1));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(counter.count(), 1);
}

TEST_F(Watching, OtherFilesAndSubFoldersAreIgnored) {
  auto watcher = watch(100ms, 1s);
  test::write_bytes(folder / ".A.velnor.writing", "x");
  test::write_bytes(folder / "notes.txt", "x");
  test::write_bytes(folder / "A.VELNOR", "x");
  fs::create_directories(folder / "sub");
  test::write_bytes(folder / "sub" / "Inner.velnor", "x");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(counter.count(), 0);
  test::write_bytes(folder / "B.velnor", "x");  // the watch was listening all along
  EXPECT_TRUE(counter.wait_for_at_least(1));
}

TEST_F(Watching, ASteadyStreamOfChangesIsRescannedBeforeItEnds) {
  auto watcher = watch(200ms, 600ms);
  // Writes every 50 ms never leave the watch a quiet time, so only the cap runs the
  // callbacks; the stream goes on until two have run (a loaded machine takes longer).
  const auto bound = std::chrono::steady_clock::now() + 30s;
  int i = 0;
  while (counter.count() < 2 && std::chrono::steady_clock::now() < bound) {
    test::write_bytes(folder / "Busy.velnor", std::to_string(i++));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(counter.count(), 2);
}

TEST_F(Watching, DroppingTheWatcherStopsIt) {
  auto watcher = watch(100ms, 500ms);
  watcher.reset();
  test::write_bytes(folder / "A.velnor", "x");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(counter.count(), 0);
}

TEST(WatchStart, AFolderThatCannotBeWatchedIsAnIoError) {
  test::ScratchDir temp;
  auto started = start(temp.path() / "absent", [] {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().kind(), Error::Kind::Io);
}

// The application's callback: a rescan under the library lock, and the event only when
// the list changed.
class RecordingShell : public Shell {
 public:
  std::optional<std::string> emit(std::string_view event, const OrderedJson& payload,
                                  std::string_view window) override {
    std::lock_guard lock(mutex);
    events.push_back(std::string(event) + " " + payload.dump() + " [" + std::string(window) + "]");
    counter.hit();
    return std::nullopt;
  }
  void capture_window(std::string, std::function<void(Result<WindowImage>)> done) override {
    done(Error::capture("none"));
  }
  std::mutex mutex;
  std::vector<std::string> events;
  Counter counter;
};

TEST(RescanAndNotify, EmitsOnlyWhenTheListChanged) {
  test::LibraryPlace place;
  asio::io_context io;
  asio::thread_pool pool(1);
  RecordingShell shell;
  Services services(io.get_executor(), pool, &shell);
  const std::string& id = test::kA;
  services.manage(std::make_shared<LibraryState>(place.open()));
  auto callback = rescan_and_notify(services);

  callback();
  EXPECT_TRUE(shell.events.empty());
  test::write_book(place.root / "A.velnor", test::manifest(id, "A"));
  callback();
  EXPECT_EQ(shell.events, std::vector<std::string>{"library://changed null []"});
  callback();
  EXPECT_EQ(shell.events.size(), 1u);

  // Through the real watch: a copy shows up, a save by the library itself does not.
  auto watcher = start(place.root, callback, 100ms, 1s);
  ASSERT_TRUE(watcher.ok());
  fs::copy_file(place.root / "A.velnor", place.root / "B.velnor");
  ASSERT_TRUE(shell.counter.wait_for_at_least(2));
  EXPECT_EQ(services.state<LibraryState>().lock()->entries().size(), 2u);
  ASSERT_TRUE(services.state<LibraryState>().lock()->save_with(test::manifest(id, "A"), "s", {}).ok());
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(shell.counter.count(), 2);
  watcher->reset();
  pool.join();
}

}  // namespace
}  // namespace velnor::watch
