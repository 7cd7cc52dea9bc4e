// The export commands: export_preview, export_page_svg, export_file, export_net.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_export_commands(CommandTable& table);

}  // namespace velnor
