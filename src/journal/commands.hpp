// The crash-journal commands: journal_append, journal_read, journal_trim.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_journal_commands(CommandTable& table);

}  // namespace velnor
