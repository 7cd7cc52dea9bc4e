// The core as the window host sees it: the page's calls go to the command table over
// the asynchronous runtime, assets come from the embedded table, handed-over files go
// to the queues. Also the Shell through which command bodies emit events.
#pragma once

#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/command.hpp"
#include "platform/platform.hpp"
#include "update/updater.hpp"

namespace velnor {

class CoreHost final : public platform::Host, public Shell {
 public:
  // `files`: the process arguments after the program's name, queued at setup.
  explicit CoreHost(std::vector<std::string> files);
  ~CoreHost() override;

  // The application the host serves; null once it has ended. Any thread may read it.
  void attach(platform::App* app) { app_.store(app); }
  Services& services() { return services_; }

  // platform::Host
  std::optional<std::string> ready() override;
  void command(platform::Request request, platform::Reply reply) override;
  std::optional<platform::Asset> asset(std::string_view path) override;
  void files_opened(std::vector<std::string> uris) override;
  void exiting() override;

  // Shell
  std::optional<std::string> emit(std::string_view event, const OrderedJson& payload,
                                  std::string_view window = {}) override;
  void capture_window(std::string window, std::function<void(Result<WindowImage>)> done) override;
  void collect_page_garbage(std::string window,
                            std::function<void(std::optional<std::string>)> done) override;

 private:
  void stop_runtime();

  // The updater's steps, which the page calls as framework calls.
  void updater_call(std::string step, platform::Reply reply);

  std::vector<std::string> files_;
  CommandTable table_;
  update::Updater updater_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  Services services_;
  std::atomic<platform::App*> app_{nullptr};
  // Why the setup failed: every call of the page answers it, so that the page shows it.
  std::optional<std::string> setup_failure_;
};

// The answer of an Outcome, as the page receives it.
platform::Response response_for(const Outcome& outcome);

// Turns a page request into a call: headers and body as received, JSON bodies parsed
// (an empty body is an empty object). A body that is not JSON is refused.
Result<Call> call_from_request(platform::Request request);

}  // namespace velnor
