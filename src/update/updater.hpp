// The updater's three steps as the page calls them (plugin:updater|check, download,
// install): look at the release description, fetch and verify the package of a newer
// version and keep it in memory, then put it in place of the program. Blocking calls:
// the host runs them on its blocking pool.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "update/config.hpp"
#include "update/description.hpp"
#include "update/http.hpp"

namespace velnor::update {

struct UpdaterOptions {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds silent_timeout{30};
  // The file to replace; install_target() by default.
  std::function<std::filesystem::path()> target;
};

class Updater {
 public:
  Updater(Settings settings, std::string current_version, UpdaterOptions options = {});

  // null when the description offers no newer version, else {version, currentVersion,
  // date, body}; the found release is held for the download.
  Result<nlohmann::json> check();
  // Fetches the held release's package and keeps it once its signature is verified.
  Status download();
  // Installs the downloaded package.
  Status install();
  // One of the three by its command name ("check", "download", "install").
  Result<nlohmann::json> call(std::string_view command);
  // Stops every transfer under way (the application is closing).
  void stop() { stop_.store(true); }

 private:
  FetchLimits limits(std::uint64_t max_bytes) const;

  Settings settings_;
  std::string current_version_;
  UpdaterOptions options_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // one step at a time
  std::optional<Release> release_;
  std::optional<std::string> package_;
};

}  // namespace velnor::update
