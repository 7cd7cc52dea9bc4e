// The five assistant commands of the page: start, stop, info, token regeneration and
// the answer to a forwarded request. Each holds the McpState lock from start to end.
#pragma once

#include "lib/command.hpp"

namespace velnor {

void register_mcp_commands(CommandTable& table);

}  // namespace velnor
