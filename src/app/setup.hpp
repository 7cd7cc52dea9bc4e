// The setup hook: resolves the folders and registers the shared state, once, on the UI
// thread, before the page's first command is handled.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/data_dirs.hpp"
#include "lib/command.hpp"
#include "library/watch.hpp"

namespace velnor {

// The folders the hook resolves from the environment.
struct SetupPaths {
  std::filesystem::path library_folder;
  std::filesystem::path index_path;
  std::filesystem::path data_folder;
};
Result<SetupPaths> resolve_setup_paths(const FolderEnv& env = folder_env());

// The running library folder watch, registered only so that it lives as long as the
// application.
struct LibraryWatch {
  std::mutex mutex;
  std::shared_ptr<watch::Watcher> watcher;
};

// Removes the unfinished writes that no running process holds (our temporary names
// only, regular files only) from the library folder, its Exports folder and the data
// folders.
void remove_stale_writes(const std::filesystem::path& library_folder,
                         const std::filesystem::path& data_folder, const DataDirs& dirs);

// Ends the watch before the shared state goes away (its thread reads that state).
void stop_library_watch(Services& services);

// The hook's steps in order; a failure is fatal to the start.
Status setup_hook(Services& services, const std::vector<std::string>& files);

}  // namespace velnor
