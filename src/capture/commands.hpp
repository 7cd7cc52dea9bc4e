// capture_window: the PNG picture of the calling window, for the feedback form.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_capture_commands(CommandTable& table);

}  // namespace velnor
