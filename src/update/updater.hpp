// The updater's three steps as the page calls them (plugin:updater|check, download,
// install): look at the release description, fetch and verify the package of a newer
// version and keep it in memory, then put it in place of the program. The steps run on
// the updater's own threads, never on a pool that reading, import and export need; a
// check asked while one runs waits for that one's answer, and so does a download.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "update/config.hpp"
#include "update/description.hpp"
#include "update/http.hpp"
#include "update/install.hpp"

namespace velnor::update {

struct UpdaterOptions {
  std::chrono::milliseconds connect_timeout{15000};
  // A transfer slower than its floor over this window ends (a silent one too).
  std::chrono::seconds slow_window{30};
  // The description is small: it arrives whole within a minute or not at all.
  std::chrono::milliseconds description_deadline{60000};
  // The package: at least 16 KiB a second, and whole within half an hour.
  std::chrono::milliseconds package_deadline{30 * 60 * 1000};
  std::uint64_t package_min_speed = 16 * 1024;
  // The file to replace; install_target() by default.
  std::function<std::filesystem::path()> target;
  // The package manager's list of Velnor's files.
  std::filesystem::path packaged_files = kPackagedFiles;
};

class Updater {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;

  Updater(Settings settings, std::string current_version, UpdaterOptions options = {});
  // Stops the transfers under way and waits for every step to end.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // null when the description offers no newer version, else {version, currentVersion,
  // date, body}. Each answer replaces the last: the download and the installation act
  // on the release the latest check found, and on nothing once a check finds none.
  Result<nlohmann::json> check();
  // Whether the program may be replaced here: "yes", "package" (the system's package
  // manager updates it) or "unwritable". The page offers no download nor installation
  // unless it is "yes".
  nlohmann::json replaceability() const;
  // Fetches the found release's package and keeps it once its signature is verified
  // and names that release's version; nothing is fetched for a program that cannot be
  // replaced.
  Status download();
  // Installs the downloaded package.
  Status install();

  // One of the three by its command name ("check", "download", "install"), on a thread
  // of the updater's; `done` runs there, once ("replaceable" answers at once, here). A check (or a download) asked while one
  // runs is answered with that one's result.
  void run(std::string_view command, Done done);
  // Stops every transfer under way (the application is closing).
  void stop() { stop_.store(true); }

 private:
  // One kind of step: the step running, the callers waiting for its result.
  struct Lane {
    std::mutex mutex;
    std::vector<Done> waiting;  // not empty while the step runs
    std::thread thread;
  };
  void start(Lane& lane, std::function<Result<nlohmann::json>()> step, Done done);

  Settings settings_;
  std::string current_version_;
  UpdaterOptions options_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // guards what follows; never held during a transfer
  std::optional<Release> release_;
  std::uint64_t generation_ = 0;  // grows whenever release_ changes
  std::optional<std::string> package_;  // verified, for release_ as it stands

  std::mutex install_mutex_;  // one installation at a time
  Lane checks_;
  Lane downloads_;
  Lane installs_;
};

}  // namespace velnor::update
