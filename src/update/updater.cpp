/*
 * Finds a newer release, fetches and verifies its package into memory, and installs it over the
 * program. check fills release_, download turns it into package_, and install consumes that; the
 * three share this state under mutex_, which is released during transfers and while the program is
 * replaced. generation_ lets a download notice that the release changed meanwhile. run puts each
 * step on its own lane, where callers who ask during a run share its result.
 */
#include "update/updater.hpp"

#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace velnor::update {

Updater::Updater(Settings settings, std::string current_version, UpdaterOptions options)
    : settings_(std::move(settings)), current_version_(std::move(current_version)), options_(std::move(options)) {
  // Filled in here so that the steps can call options_.target() without testing it; calling an
  // empty std::function throws.
  if (!options_.target) options_.target = install_target;
}

// Raises the stop flag first so that transfers can end early, then takes each thread out under its
// lane's mutex but joins it unlocked: the ending thread needs that same mutex to collect its
// callers, and joining while holding it would deadlock.
Updater::~Updater() {
  stop();
  for (Lane* lane : {&checks_, &downloads_, &installs_}) {
    std::thread thread;
    {
      std::lock_guard lock(lane->mutex);
      thread = std::move(lane->thread);
    }
    if (thread.joinable()) thread.join();
  }
}

// The fetch and the parsing happen before mutex_ is taken, and a failure in either returns early,
// leaving the release and package of an earlier check as they were.
Result<nlohmann::json> Updater::check() {
  const FetchLimits limits{kMaxDescriptionBytes, options_.connect_timeout, options_.description_deadline, 1,
                           options_.slow_window};
  auto text = fetch(settings_.update_endpoint, "the update description", limits, &stop_);
  if (!text) return std::move(text).error();
  auto release = parse_description(*text);
  if (!release) return std::move(release).error();

  std::lock_guard lock(mutex_);
  if (!is_newer_version(release->version, current_version_)) {
    // Withdrawn, or never newer: nothing is left to download or install.
    if (release_ || package_) ++generation_;
    release_.reset();
    package_.reset();
    return nlohmann::json(nullptr);
  }
  nlohmann::json found = {{"version", release->version},
                          {"currentVersion", current_version_},
                          {"date", release->date},
                          {"body", release->notes}};
  // The date and notes are left out of the comparison. Asking again about an unchanged release
  // therefore keeps a downloaded package and lets a running download finish, while a new URL or
  // signature under the same version discards both.
  const bool same = release_ && release_->version == release->version && release_->url == release->url &&
                    release_->signature == release->signature;
  if (!same) {
    ++generation_;
    package_.reset();
  }
  release_ = std::move(*release);
  return found;
}

// Worked out afresh on each call from the options alone, so it needs no lock.
nlohmann::json Updater::replaceability() const {
  return std::string(replaceable_word(replaceable(options_.target(), options_.packaged_files)));
}

Status Updater::download() {
  // The package manager's program, or one that cannot be written: a download would
  // never install.
  VELNOR_TRY(check_replaceable(options_.target(), options_.packaged_files));
  // A copy, with the generation it belongs to, lets the long transfer run without mutex_ while a
  // check replaces release_.
  Release release;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!release_) return Error::update("there is no update to download: look for one first");
    release = *release_;
    generation = generation_;
    // Dropped before the fetch, so a download that fails from here on leaves no earlier package to
    // install.
    package_.reset();
  }
  auto key = parse_public_key(settings_.update_key);
  if (!key) return std::move(key).error();
  auto signature = parse_signature(release.signature);
  if (!signature) return std::move(signature).error();
  // The signature names the version it was made for: an older package, validly signed,
  // cannot pass for the release the description names.
  VELNOR_TRY(verify_trusted_comment(*key, *signature));
  const auto signed_as = signed_version(signature->trusted_comment);
  if (!signed_as) return Error::update("the package's signature names no version");
  // Compared as exact text: "1.2" and "1.2.0" are refused as different here, though
  // is_newer_version ranks them equal.
  if (*signed_as != release.version) {
    return Error::update("the package is signed as version " + *signed_as + ", not as the " + release.version +
                         " the update description names");
  }
  if (!is_newer_version(*signed_as, current_version_)) {
    return Error::update("the package's version " + *signed_as + " is not newer than this Velnor's " +
                         current_version_);
  }

  const FetchLimits limits{kMaxPackageBytes, options_.connect_timeout, options_.package_deadline,
                           options_.package_min_speed, options_.slow_window};
  auto bytes = fetch(release.url, "the package", limits, &stop_);
  if (!bytes) return std::move(bytes).error();
  // Nothing is stored until the whole package has passed the signature check and then the ELF
  // check.
  VELNOR_TRY(verify(*key, *signature, *bytes));
  if (!looks_executable(*bytes)) return Error::update("the package is not a Linux program");

  std::lock_guard lock(mutex_);
  // If this download began at generation 4 and a check then found another release, generation_ is
  // 5 and the bytes are dropped. This keeps package_ from being paired with a release it was not
  // fetched for.
  if (generation != generation_) {
    return Error::update("the update changed while its package was fetched: look for it again");
  }
  package_ = std::move(*bytes);
  return {};
}

Status Updater::install() {
  // Taken before mutex_ and held throughout, while mutex_ is taken only briefly inside it; keep
  // that order. A second caller waits here.
  std::lock_guard installing(install_mutex_);
  std::string package;
  {
    std::lock_guard lock(mutex_);
    if (!package_) return Error::update("there is no downloaded update to install");
    package = std::move(*package_);
    package_.reset();
  }
  Status installed = install_package(package, options_.target(), options_.packaged_files);
  std::lock_guard lock(mutex_);
  if (!installed) {
    // Still the release the latest check found: the package is kept for another try.
    if (release_ && !package_) package_ = std::move(package);
    return installed;
  }
  // The installed release is forgotten, and the new generation makes a download still under way
  // for it discard its bytes.
  release_.reset();
  ++generation_;
  return {};
}

// A non-empty `waiting` is the sign that the lane is busy. If a second and third check arrive
// during the first, their own `step` is dropped and the one run answers all three.
void Updater::start(Lane& lane, std::function<Result<nlohmann::json>()> step, Done done) {
  std::lock_guard lock(lane.mutex);
  const bool running = !lane.waiting.empty();
  lane.waiting.push_back(std::move(done));
  if (running) return;
  // The thread of the last run has handed its result over and is ending.
  if (lane.thread.joinable()) lane.thread.join();
  lane.thread = std::thread([&lane, step = std::move(step)] {
    Result<nlohmann::json> result = Error::update("the updater stopped");
    // An exception leaving a thread's function would end the process, so it becomes an error
    // result for the callers.
    try {
      result = step();
    } catch (const std::exception& e) {
      result = Error::update(std::string("the updater stopped: ") + e.what());
    }
    std::vector<Done> waiting;
    {
      std::lock_guard handing_over(lane.mutex);
      // The swap collects the callers and marks the lane free in one locked step, so a caller
      // arriving later starts a new run. It is also the thread's last use of the mutex, which is
      // why start can join it while holding the lock.
      waiting.swap(lane.waiting);
    }
    for (auto& answer : waiting) answer(result);
  });
}

void Updater::run(std::string_view command, Done done) {
  // Lanes carry JSON results, so a step without an answer of its own reports success as null.
  auto status_step = [](Status status) -> Result<nlohmann::json> {
    if (!status) return std::move(status).error();
    return nlohmann::json(nullptr);
  };
  if (command == "check") {
    start(checks_, [this] { return check(); }, std::move(done));
  } else if (command == "download") {
    start(downloads_, [this, status_step] { return status_step(download()); }, std::move(done));
  } else if (command == "replaceable") {
    done(replaceability());
  } else if (command == "install") {
    start(installs_, [this, status_step] { return status_step(install()); }, std::move(done));
  } else {
    done(Error::update("the updater has no step " + std::string(command)));
  }
}

}  // namespace velnor::update
