// The command that copies a remote picture or video into the page, for the book.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_media_commands(CommandTable& table);

}  // namespace velnor
