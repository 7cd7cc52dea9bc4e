/*
 * Passes command names and JSON bodies to framework_call() and checks both the response and what a
 * fake window and a fake application recorded. The fixture supplies the window, the application
 * and its facts, so that most tests give only a command and perhaps a body. Responses are compared
 * as JSON text, which is why expected strings carry their own quotes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework_calls.hpp"

namespace velnor::platform {
namespace {

// Stands in for a real window. One-off actions are added to done in the order they arrive, while
// toggle_maximize() flips a flag that is_maximized() reads back.
struct FakeWindow : Window {
  std::string label_ = "main";
  std::vector<std::string> done;
  bool maximized = false;
  const std::string& label() const override { return label_; }
  std::string title() const override { return "Velnor"; }
  std::uint32_t width() const override { return 1280; }
  std::uint32_t height() const override { return 800; }
  int scale_factor() const override { return 1; }
  void snapshot(std::function<void(std::optional<Image>, std::string)> cb) override { cb(std::nullopt, "none"); }
  void minimize() override { done.push_back("minimize"); }
  void toggle_maximize() override { maximized = !maximized; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_focused() const override { return true; }
  bool is_visible() const override { return true; }
  void request_close() override { done.push_back("close"); }
  void destroy() override { done.push_back("destroy"); }
  void start_dragging() override { done.push_back("drag"); }
};

struct FakeApp : App {
  std::vector<std::string> emitted;
  bool restart = false;
  int run(const std::vector<std::string>&) override { return 0; }
  void quit() override {}
  std::optional<std::string> emit(std::string event, std::string payload, std::string window) override {
    // The three parts are joined with blanks, so an event sent to no particular window leaves a
    // blank at the end of its entry.
    emitted.push_back(event + " " + payload + " " + window);
    return std::nullopt;
  }
  // Runs the function at once on the caller's stack, so whatever a command posts has taken effect
  // when the call returns.
  void post(std::function<void()> fn) override { fn(); }
  void request_restart() override { restart = true; }
  bool restart_requested() const override { return restart; }
  bool primary() const override { return true; }
  // No window can be found by label here; window commands have to act on the window handed to
  // framework_call().
  Window* window(std::string_view) override { return nullptr; }
  std::vector<Window*> windows() override { return {}; }
};

struct FrameworkCalls : ::testing::Test {
  FakeWindow window;
  FakeApp app;
  // The first three values are the name, identifier and version that AppFacts expects back.
  FrameworkInfo info{"Velnor", "app.velnor.Velnor", "0.3.3", "2.50.6"};
  // A null window means the fixture's own, so call() cannot express a missing window;
  // GoneWindowFails calls framework_call() itself for that.
  Response call(const std::string& name, const std::string& body = "{}", Window* w = nullptr) {
    return framework_call(name, body, w ? w : &window, app, info);
  }
};

TEST_F(FrameworkCalls, AppFacts) {
  EXPECT_EQ(call("plugin:app|version").body, "\"0.3.3\"");
  EXPECT_EQ(call("plugin:app|name").body, "\"Velnor\"");
  EXPECT_EQ(call("plugin:app|identifier").body, "\"app.velnor.Velnor\"");
  EXPECT_EQ(call("plugin:app|supports_multiple_windows").body, "false");
}

TEST_F(FrameworkCalls, WindowCommandsActOnTheCallingWindow) {
  EXPECT_EQ(call("plugin:window|minimize").body, "null");
  EXPECT_EQ(call("plugin:window|close").body, "null");
  EXPECT_EQ(call("plugin:window|start_dragging").body, "null");
  EXPECT_EQ(window.done, (std::vector<std::string>{"minimize", "close", "drag"}));
  // The flag starts out false, so one toggle must make the next answer true.
  call("plugin:window|toggle_maximize");
  EXPECT_EQ(call("plugin:window|is_maximized").body, "true");
  // The text is compared exactly, so the keys have to come in this order.
  EXPECT_EQ(call("plugin:window|inner_size").body, R"({"height":800,"width":1280})");
  EXPECT_EQ(call("plugin:window|is_decorated").body, "false");
}

TEST_F(FrameworkCalls, RestartAndEmit) {
  EXPECT_EQ(call("plugin:process|restart").status, 200);
  EXPECT_TRUE(app.restart);
  call("plugin:event|emit", R"({"event":"x://y","payload":{"a":1}})");
  call("plugin:event|emit_to", R"({"target":"main","event":"x://z"})");
  // The first event names no target, hence the blank at its end; the second has no payload and is
  // passed on as null.
  EXPECT_EQ(app.emitted, (std::vector<std::string>{"x://y {\"a\":1} ", "x://z null main"}));
  // A body without an event name is a bad request.
  EXPECT_EQ(call("plugin:event|emit", "{}").status, 400);
}

TEST_F(FrameworkCalls, WhatThisSystemLacksFailsClearly) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"plugin:tray|new", "\"plugin:tray|new is not available on this system\""},
      {"plugin:menu|popup", "\"plugin:menu|popup is not available on this system\""},
      {"plugin:image|from_bytes", "\"plugin:image|from_bytes is not available on this system\""},
      {"plugin:updater|check", "\"the updater is not available in this build\""},
      {"plugin:window|cursor_position", "\"plugin:window|cursor_position is not available on this system\""},
  };
  // The exact error status is left open, but the text is fixed. The updater has a sentence of its
  // own; the other commands are named in theirs.
  for (const auto& c : cases) {
    auto r = call(c.name);
    EXPECT_GE(r.status, 400) << c.name;
    EXPECT_EQ(r.body, c.text);
  }
}

TEST_F(FrameworkCalls, GoneWindowFails) {
  auto r = framework_call("plugin:window|minimize", "{}", nullptr, app, info);
  EXPECT_GE(r.status, 400);
  EXPECT_EQ(r.body, "\"the calling window is gone\"");
}

}  // namespace
}  // namespace velnor::platform
