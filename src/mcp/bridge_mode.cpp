/*
 * Tests the argument count and the pointer before strcmp reads argv[1].
 */
#include "mcp/bridge_mode.hpp"

#include <cstring>

namespace velnor {

bool is_mcp_bridge(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--mcp") == 0;
}

}  // namespace velnor
