// The mode test of the entry point: exactly `--mcp` as the first argument runs the
// stdio bridge (mcp/bridge.hpp) instead of the application.
#pragma once

namespace velnor {

// True when argv[1] is exactly the five bytes "--mcp"; no other argument is looked at.
bool is_mcp_bridge(int argc, const char* const* argv);

}  // namespace velnor
