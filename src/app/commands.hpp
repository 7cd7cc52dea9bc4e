// The application's table of commands: every area's commands, registered area by area.
#pragma once

#include "lib/command.hpp"

namespace velnor {

CommandTable application_commands();

}  // namespace velnor
