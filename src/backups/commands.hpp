// The backups commands: book_keep_before_format, book_reveal_backups.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_backups_commands(CommandTable& table);

}  // namespace velnor
