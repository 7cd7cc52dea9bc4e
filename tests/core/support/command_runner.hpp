// Commands dispatched as the page sends them, over the runtime, blocking pool and
// shared state of a real start, each run until its answer is in.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "lib/command.hpp"

namespace velnor::test {

inline Call json_call(std::string name, Json args = Json::object()) {
  Call call;
  call.name = std::move(name);
  call.window = "main";
  call.args = std::move(args);
  return call;
}

inline Call raw_call(std::string name, std::string body) {
  Call call;
  call.name = std::move(name);
  call.window = "main";
  call.raw = true;
  call.body = std::move(body);
  return call;
}

// Declare it after the folders its commands use: it waits for the pool's work
// before they are removed.
struct CommandRunner {
  asio::io_context io;
  asio::thread_pool pool;
  Services services;
  CommandTable table;

  explicit CommandRunner(Shell* shell = nullptr, std::size_t threads = 1)
      : pool(threads), services(io.get_executor(), pool, shell) {}
  ~CommandRunner() { pool.join(); }
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  Outcome run(Call call) {
    std::optional<Outcome> got;
    EXPECT_TRUE(dispatch_command(table, services, std::move(call), [&](Outcome o) { got = std::move(o); }));
    io.run();
    io.restart();
    EXPECT_TRUE(got.has_value()) << "the command never answered";
    return std::move(got).value_or(Outcome::fail("no answer"));
  }
  // For a command whose answer may come from another thread (the shell's): the runtime
  // keeps running until the answer is in, whichever thread gives it.
  Outcome run_across_threads(Call call) {
    std::optional<Outcome> got;
    std::atomic<bool> answered{false};
    EXPECT_TRUE(dispatch_command(table, services, std::move(call), [&](Outcome o) {
      got = std::move(o);
      answered = true;
    }));
    auto guard = asio::make_work_guard(io);
    std::thread stopper([&] {
      while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      guard.reset();
    });
    io.run();
    stopper.join();
    io.restart();
    return std::move(*got);
  }
  Outcome run(std::string name, Json args = Json::object()) {
    return run(json_call(std::move(name), std::move(args)));
  }
};

// The JSON text of a successful answer, as the page receives it.
inline std::string answer_text(const Outcome& outcome) {
  EXPECT_TRUE(outcome.ok) << outcome.failure;
  return outcome.answer.json_text();
}

inline Json answer_json(const Outcome& outcome) { return Json::parse(answer_text(outcome)); }

}  // namespace velnor::test
