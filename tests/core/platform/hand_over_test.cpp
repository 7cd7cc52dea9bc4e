// A second launch's hand-over, against instances on a session bus of the test's own.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hand_over.hpp"

namespace velnor::platform {
namespace {

constexpr const char* kId = "app.velnor.HandOverTest";

// A running instance: a plain GApplication on a thread and main context of its own,
// recording what it is asked. A `stuck` one owns the name and its objects but never
// turns its loop, as a window held by a long step would.
class RunningInstance {
 public:
  explicit RunningInstance(bool stuck = false) : context_(g_main_context_new()) {
    std::promise<bool> registered;
    auto ready = registered.get_future();
    thread_ = std::thread([this, stuck, &registered] {
      g_main_context_push_thread_default(context_);
      GApplication* app = g_application_new(kId, G_APPLICATION_HANDLES_OPEN);
      g_signal_connect(app, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint n, gchar*, gpointer self) {
                         auto* me = static_cast<RunningInstance*>(self);
                         std::lock_guard lock(me->mutex_);
                         for (gint i = 0; i < n; ++i) {
                           gchar* path = g_file_get_path(files[i]);
                           me->opened_.push_back(path ? path : "");
                           g_free(path);
                         }
                       }),
                       this);
      g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         ++static_cast<RunningInstance*>(self)->activated_;
                       }),
                       this);
      registered.set_value(g_application_register(app, nullptr, nullptr) && !g_application_get_is_remote(app));
      while (!stop_) {
        if (stuck) std::this_thread::yield();
        else g_main_context_iteration(context_, TRUE);
      }
      g_object_unref(app);
      // What the application's end left for its context (the bus's last references) runs too.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
    });
    registered_ = ready.get();
  }

  ~RunningInstance() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
  }

  bool registered() const { return registered_; }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  int activated() const { return activated_; }

 private:
  GMainContext* context_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool registered_ = false;
  std::mutex mutex_;
  std::vector<std::string> opened_;
  std::atomic<int> activated_{0};
};

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  GTestDBus* bus_ = nullptr;
};

TEST_F(HandOverTest, TheRunningInstanceOpensTheFilesInOrderBeforeTheLaunchEnds) {
  RunningInstance running;
  ASSERT_TRUE(running.registered());
  const std::vector<std::string> files = {"/tmp/a manuscript.docx", "/tmp/Book é.velnor"};
  EXPECT_EQ(hand_over_to_running(kId, files), HandOver::handed);
  // Answered once the instance took them: nothing to wait for after.
  EXPECT_EQ(running.opened(), files);
  EXPECT_EQ(running.activated(), 0);
}

TEST_F(HandOverTest, ALaunchWithoutFilesShowsTheRunningInstance) {
  RunningInstance running;
  ASSERT_TRUE(running.registered());
  EXPECT_EQ(hand_over_to_running(kId, {}), HandOver::handed);
  EXPECT_EQ(running.activated(), 1);
  EXPECT_TRUE(running.opened().empty());
}

// The launch then starts the application, which registers and forwards or runs as before.
TEST_F(HandOverTest, WithoutAnInstanceOfOursTheLaunchStartsItself) {
  EXPECT_EQ(hand_over_to_running(kId, {"/tmp/a.docx"}), HandOver::none_running);

  // The name owned by something that is not an application.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "RequestName", g_variant_new("(su)", kId, 0u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);
  EXPECT_EQ(hand_over_to_running(kId, {"/tmp/a.docx"}), HandOver::none_running);
  g_object_unref(bus);
}

TEST_F(HandOverTest, NoBusMeansNoInstance) {
  const std::string kept = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velnor-bus", 1);
  EXPECT_EQ(hand_over_to_running(kId, {"/tmp/a.docx"}), HandOver::none_running);
  setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
}

// Taken and never answered: the files may yet open there, so the launch neither starts a
// second instance nor says they were handed over. The instance never answers, so the
// outcome does not depend on how fast the machine is.
TEST_F(HandOverTest, AnInstanceThatNeverAnswersIsNotStartedAgain) {
  RunningInstance stuck(true);
  ASSERT_TRUE(stuck.registered());
  EXPECT_EQ(hand_over_to_running(kId, {"/tmp/a.docx"}, 200), HandOver::unanswered);
}

}  // namespace
}  // namespace velnor::platform
