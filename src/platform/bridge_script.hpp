#pragma once

#include <string>

namespace velnor::platform {

// The document-start script that gives the page its bridge, window.__VELNOR__.
std::string bridge_script(const std::string& os);

}  // namespace velnor::platform
