// The six identity commands of the page.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_identity_commands(CommandTable& table);

}  // namespace velnor
