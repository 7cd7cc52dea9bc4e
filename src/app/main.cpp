// The entry point: `velnor --mcp` is the assistant bridge (no window, no toolkit),
// anything else the application.
#include "app/run.hpp"
#include "mcp/bridge.hpp"
#include "mcp/bridge_mode.hpp"

int main(int argc, char** argv) {
  if (velnor::is_mcp_bridge(argc, argv)) return velnor::run_mcp_bridge();
  return velnor::run(argc, argv);
}
