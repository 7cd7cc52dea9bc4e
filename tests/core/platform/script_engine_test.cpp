/*
 * Checks which environment settings script_engine_settings adds for the JavaScript engine, given
 * what the user has already set. Each case supplies a fake environment through a lookup function
 * and compares the whole set of additions, so an unexpected extra setting fails too.
 */
#include "platform/script_engine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velnor::platform {
namespace {

TEST(ScriptEngineSettings, FourWasmCompilerThreadsUnlessTheUserChoseANumber) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> added;
  };
  const Case cases[] = {
      {"nothing set", {}, {{"JSC_numberOfWasmCompilerThreads", "4"}}},
      {"the user's number stays", {{"JSC_numberOfWasmCompilerThreads", "6"}}, {}},
      {"an empty value is the user's too", {{"JSC_numberOfWasmCompilerThreads", ""}}, {}},
      {"other engine settings change nothing", {{"JSC_useJIT", "0"}},
       {{"JSC_numberOfWasmCompilerThreads", "4"}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> added;
    // The lookup keeps unset and empty apart: nullptr for a missing name, "" for an empty value.
    // The third case depends on this, as an empty value must still block the default of 4.
    for (const auto& s : script_engine_settings([&](const char* name) -> const char* {
           auto it = c.env.find(name);
           return it == c.env.end() ? nullptr : it->second.c_str();
         })) {
      added[s.name] = s.value;
    }
    EXPECT_EQ(added, c.added) << c.name;
  }
}

}  // namespace
}  // namespace velnor::platform
