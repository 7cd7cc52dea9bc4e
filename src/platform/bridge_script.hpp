#pragma once

#include <string>

namespace velnor::platform {

// The document-start script that gives the page its bridge, window.__VELNOR__.
// `endpoints_json`: a JSON object the page reads as __VELNOR__.endpoints ({update,
// feedback}: the addresses of the update and feedback services).
std::string bridge_script(const std::string& os, const std::string& endpoints_json = "{}");

}  // namespace velnor::platform
