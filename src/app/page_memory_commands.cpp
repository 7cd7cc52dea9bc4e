/*
 * Registers a command that asks the shell to collect the calling window's garbage and waits for
 * the answer. The coroutine suspends in collected(), the shell's callback goes through a Handoff,
 * and the command then ends with no answer value or with the shell's failure text.
 */
#include "app/page_memory_commands.hpp"

#include <memory>

namespace velnor {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

// Hands the shell's answer back once; a shell that drops the request without answering
// answers that instead of leaving the page waiting.
class Handoff {
 public:
  explicit Handoff(Done done) : done_(std::move(done)) {}
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;
  // Runs when the last copy of the shell's callback is gone; after a normal answer done_ is empty
  // and nothing happens.
  ~Handoff() {
    if (done_) done_(std::string("the window did not answer"));
  }
  void answer(std::optional<std::string> failure) {
    if (!done_) return;
    // Emptied before the call, so that a second answer finds nothing. A moved-from std::function
    // is not guaranteed empty, hence the explicit null.
    Done done = std::move(done_);
    done_ = nullptr;
    done(std::move(failure));
  }

 private:
  Done done_;
};

// The handler can only be moved, while std::function needs copyable captures, so it is held by a
// shared pointer. Posting to its executor resumes the coroutine there, not on the thread where the
// shell answers.
asio::awaitable<std::optional<std::string>> collected(Shell& shell, std::string window) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<std::string>)>(
      [&shell, window = std::move(window)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        auto handoff = std::make_shared<Handoff>([resume, executor](std::optional<std::string> failure) {
          asio::post(executor, [resume, failure = std::move(failure)]() mutable {
            (*resume)(std::move(failure));
          });
        });
        shell.collect_page_garbage(std::move(window), [handoff](std::optional<std::string> failure) {
          handoff->answer(std::move(failure));
        });
      },
      asio::use_awaitable);
}

asio::awaitable<Result<Answer>> page_collect_garbage_body(const Call& call, Services& services) {
  Shell* shell = services.shell();
  if (!shell) co_return Error::export_failed("there is no page to collect");
  std::optional<std::string> failure = co_await collected(*shell, call.window);
  if (failure) co_return Error::export_failed(*failure);
  co_return Answer::none();
}

}  // namespace

void register_page_memory_commands(CommandTable& table) {
  table.add({"page_collect_garbage", {}, page_collect_garbage_body});
}

}  // namespace velnor
