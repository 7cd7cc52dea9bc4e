#include "mcp/bridge_mode.hpp"

#include <cstdio>
#include <cstring>

namespace velnor {

bool is_mcp_bridge(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--mcp") == 0;
}

int run_mcp_bridge() {
  std::fputs("velnor: the assistant bridge is not available in this build\n", stderr);
  return 2;
}

}  // namespace velnor
