// page_collect_garbage: the calling window's page has its script heap collected now,
// once it has let go of something large (the export dialog closed), instead of holding
// it until the engine next allocates.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_page_memory_commands(CommandTable& table);

}  // namespace velnor
