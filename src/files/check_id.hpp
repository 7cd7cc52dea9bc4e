// The rule every id passes before it becomes part of a file or entry name.
#pragma once

#include <string_view>

#include "error/error.hpp"

namespace velnor::files {

// Passes a non-empty text of ASCII letters, digits and '-'; anything else is
// BadRequest "invalid book id <quoted>".
Status check_id(std::string_view id);

}  // namespace velnor::files
