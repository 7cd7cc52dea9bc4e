// Ids made by the core: the lowercase 8-4-4-4-12 shape of a version-4 UUID.
#pragma once

#include <string>

namespace velnor {

// 36 characters from system entropy; every id passes check_id. Never fails.
std::string new_id();

}  // namespace velnor
