// The trash commands: book_trash, trash_list, trash_restore, trash_empty.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_trash_commands(CommandTable& table);

}  // namespace velnor
