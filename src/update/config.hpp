// Where the application looks for updates, the key their packages must be signed with,
// and where feedback goes. Each is a setting of the build (CMake) that the environment
// may override: VELNOR_UPDATE_ENDPOINT, VELNOR_UPDATE_PUBKEY, VELNOR_FEEDBACK_ENDPOINT.
#pragma once

#include <string>

namespace velnor::update {

struct Settings {
  std::string update_endpoint;
  std::string update_key;  // base64 of a minisign public-key file
  std::string feedback_endpoint;
};

// The build's settings; set environment variables take their place.
Settings settings();

}  // namespace velnor::update
