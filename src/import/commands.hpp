// The import commands: import_read, import_read_bytes, import_take_opened and the
// four commands of the store of unfinished imports.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_import_commands(CommandTable& table);

}  // namespace velnor
