// The command that opens a manuscript's link in the desktop's default program.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_reveal_commands(CommandTable& table);

}  // namespace velnor
