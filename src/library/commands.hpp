// The book and library commands (library_*, book_* but the backups and trash ones),
// the book-entry commands among them.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_library_commands(CommandTable& table);

}  // namespace velnor
