/*
 * Checks that the program enters bridge mode only when its first argument after the program name
 * is exactly --mcp.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mcp/bridge_mode.hpp"

namespace velnor {
namespace {

struct ArgsCase {
  std::vector<const char*> argv;
  bool bridge;
};

class McpArgument : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(McpArgument, OnlyExactFirstArgument) {
  // The parameter is const, and the call needs an array it can end with a null pointer, so a copy
  // is made. argc is taken before that null is added and so does not count it, as in main.
  auto argv = GetParam().argv;
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  EXPECT_EQ(is_mcp_bridge(argc, argv.data()), GetParam().bridge);
}

// Arguments after the first are ignored, while another case, a value, a prefix or a stray space
// makes the match fail.
INSTANTIATE_TEST_SUITE_P(
    Argv, McpArgument,
    ::testing::Values(ArgsCase{{"velnor", "--mcp"}, true},
                      ArgsCase{{"velnor", "--mcp", "book.velnor"}, true},
                      ArgsCase{{"velnor"}, false},
                      ArgsCase{{"velnor", "book.velnor", "--mcp"}, false},
                      ArgsCase{{"velnor", "--MCP"}, false},
                      ArgsCase{{"velnor", "--Mcp"}, false},
                      ArgsCase{{"velnor", "--mcp=1"}, false},
                      ArgsCase{{"velnor", "--mcp="}, false},
                      ArgsCase{{"velnor", "-mcp"}, false},
                      ArgsCase{{"velnor", "--mc"}, false},
                      ArgsCase{{"velnor", " --mcp"}, false},
                      ArgsCase{{"velnor", "--mcp "}, false},
                      ArgsCase{{"velnor", "mcp"}, false},
                      ArgsCase{{"velnor", ""}, false}));

}  // namespace
}  // namespace velnor
