// The framework's own calls ("plugin:<plugin>|<command>") once the permission list has
// allowed them. Toolkit-free: it acts through Window and App.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace velnor::platform {

struct FrameworkInfo {
  std::string name;
  std::string identifier;
  std::string version;
  std::string framework_version;
};

// The answer of an allowed framework call; `window` is the calling window, if it still
// exists. The caller destroys the window for plugin:window|destroy itself, after
// answering, since the answer travels through the window's view.
// Framework calls the core answers itself (the updater's steps, which reach the network
// and the disk): after the permission check they go to Host::command like a command.
bool answered_by_core(std::string_view name);

Response framework_call(const std::string& name, const std::string& body, Window* window, App& app,
                        const FrameworkInfo& info);

}  // namespace velnor::platform
