#include "update/updater.hpp"

#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace velnor::update {

Updater::Updater(Settings settings, std::string current_version, UpdaterOptions options)
    : settings_(std::move(settings)), current_version_(std::move(current_version)), options_(std::move(options)) {
  if (!options_.target) options_.target = install_target;
}

FetchLimits Updater::limits(std::uint64_t max_bytes) const {
  return FetchLimits{max_bytes, options_.connect_timeout, options_.silent_timeout};
}

Result<nlohmann::json> Updater::check() {
  std::lock_guard lock(mutex_);
  auto text = fetch(settings_.update_endpoint, "the update description", limits(kMaxDescriptionBytes), &stop_);
  if (!text) return std::move(text).error();
  auto release = parse_description(*text);
  if (!release) return std::move(release).error();
  if (!is_newer_version(release->version, current_version_)) return nlohmann::json(nullptr);
  nlohmann::json found = {{"version", release->version},
                          {"currentVersion", current_version_},
                          {"date", release->date},
                          {"body", release->notes}};
  if (!release_ || release_->version != release->version || release_->url != release->url) package_.reset();
  release_ = std::move(*release);
  return found;
}

Status Updater::download() {
  std::lock_guard lock(mutex_);
  if (!release_) return Error::update("there is no update to download: look for one first");
  auto key = parse_public_key(settings_.update_key);
  if (!key) return std::move(key).error();
  auto signature = parse_signature(release_->signature);
  if (!signature) return std::move(signature).error();
  package_.reset();
  auto bytes = fetch(release_->url, "the package", limits(kMaxPackageBytes), &stop_);
  if (!bytes) return std::move(bytes).error();
  VELNOR_TRY(verify(*key, *signature, *bytes));
  if (!looks_executable(*bytes)) return Error::update("the package is not a Linux program");
  package_ = std::move(*bytes);
  return {};
}

Status Updater::install() {
  std::lock_guard lock(mutex_);
  if (!package_) return Error::update("there is no downloaded update to install");
  VELNOR_TRY(install_package(*package_, options_.target()));
  package_.reset();
  release_.reset();
  return {};
}

Result<nlohmann::json> Updater::call(std::string_view command) {
  if (command == "check") return check();
  Status done = Error::update("the updater has no step " + std::string(command));
  if (command == "download") done = download();
  if (command == "install") done = install();
  if (!done) return std::move(done).error();
  return nlohmann::json(nullptr);
}

}  // namespace velnor::update
