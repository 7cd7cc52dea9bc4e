// The setup hook: resolves the folders and registers the shared state, once, on the UI
// thread, before the page's first command is handled.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data/data_dirs.hpp"
#include "lib/command.hpp"

namespace velnor {

// The folders the hook resolves from the environment.
struct SetupPaths {
  std::filesystem::path library_folder;
  std::filesystem::path index_path;
  std::filesystem::path data_folder;
};
Result<SetupPaths> resolve_setup_paths(const FolderEnv& env = folder_env());

// The hook's steps in order; a failure is fatal to the start.
Status setup_hook(Services& services, const std::vector<std::string>& files);

}  // namespace velnor
