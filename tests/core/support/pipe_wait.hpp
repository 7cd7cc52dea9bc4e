// Calls that must never wait on a pipe found in the place of a file: each runs on its
// own thread, and a failing run (one that does wait) is let go, not left hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace velnor::test {

// Whether `call` answered. The bound only ends a failing run, where the call waits on
// `pipe`: that wait is then let go by opening the pipe for writing.
template <class T>
bool answers_without_waiting_on(std::future<T>& call, const std::filesystem::path& pipe) {
  if (call.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
  call.wait();
  return false;
}

}  // namespace velnor::test
