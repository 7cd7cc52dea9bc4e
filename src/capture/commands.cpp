/*
 * Answers capture_window in two waits: first for the shell's picture of the calling window, then
 * for the blocking pool to encode it as PNG. The shell's callback shares a one-shot handoff that
 * resumes the waiting coroutine once, either with the answer or, when the callback is dropped,
 * with an error. Failures go back to the caller and are also printed, except when the window did
 * not answer or the pool stopped.
 */
#include "capture/commands.hpp"

#include <cstdio>
#include <memory>

#include "capture/png.hpp"

namespace velnor {

namespace {

Error stopped(const std::string& why) { return Error::capture("the capture stopped: " + why); }

Error unanswered() { return stopped("the window did not answer"); }

// Hands the shell's answer back to the command's own executor. A shell that drops the
// request without answering stops the capture instead of leaving the page waiting.
class ImageHandoff {
 public:
  using Done = std::function<void(Result<WindowImage>)>;
  explicit ImageHandoff(Done done) : done_(std::move(done)) {}
  ImageHandoff(const ImageHandoff&) = delete;
  ImageHandoff& operator=(const ImageHandoff&) = delete;
  // Runs when the last copy of the shell's callback is gone; a `done_` still set at that point
  // means no answer came.
  ~ImageHandoff() {
    if (done_) done_(unanswered());
  }
  void answer(Result<WindowImage> image) {
    if (!done_) return;
    // Emptied before the call, so neither a second answer nor the destructor can resume the
    // coroutine again. A moved-from std::function is not guaranteed to be empty, hence the
    // explicit reset.
    Done done = std::move(done_);
    done_ = nullptr;
    done(std::move(image));
  }

 private:
  Done done_;
};

asio::awaitable<Result<WindowImage>> window_image(Shell& shell, std::string window) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Result<WindowImage>)>(
      [&shell, window = std::move(window)](auto handler) mutable {
        // Must be read before the next line moves the handler away.
        auto executor = asio::get_associated_executor(handler);
        // The handler can only be moved, while std::function needs a callable it can copy, so the
        // lambdas share it through a pointer.
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        auto handoff = std::make_shared<ImageHandoff>([resume, executor](Result<WindowImage> image) {
          // Posted rather than called directly, so the coroutine resumes on its own executor even
          // if the shell answers from inside capture_window.
          asio::post(executor, [resume, image = std::move(image)]() mutable {
            (*resume)(std::move(image));
          });
        });
        shell.capture_window(std::move(window),
                             [handoff](Result<WindowImage> image) { handoff->answer(std::move(image)); });
      },
      asio::use_awaitable);
}

void report(const Error& error) {
  std::fprintf(stderr, "capture_window failed: %s\n", error.message().c_str());
}

asio::awaitable<Result<Answer>> capture_window_body(const Call& call, Services& services) {
  Shell* shell = services.shell();
  if (!shell) co_return Error::capture("there is no window to capture");
  Result<WindowImage> image = co_await window_image(*shell, call.window);
  if (!image) {
    // Recognised by comparing with a freshly built error, so this case must keep coming from
    // unanswered() with the same text.
    if (!(image.error() == unanswered())) report(image.error());
    co_return std::move(image).error();
  }
  bool pool_stopped = false;
  // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
  auto encode = [pixels = std::move(*image)] { return capture::encode_png(pixels); };
  // The flag lives in the coroutine's frame and separates a stopped pool, which is not printed,
  // from a failed encoding, which is.
  auto on_stop = [&pool_stopped](const std::string& why) {
    pool_stopped = true;
    return stopped(why);
  };
  auto png = co_await on_blocking_pool<std::string>(services, std::move(encode), std::move(on_stop));
  if (!png) {
    if (!pool_stopped) report(png.error());
    co_return std::move(png).error();
  }
  co_return Answer::bytes(std::move(*png));
}

}  // namespace

void register_capture_commands(CommandTable& table) {
  table.add({"capture_window", {}, capture_window_body});
}

}  // namespace velnor
