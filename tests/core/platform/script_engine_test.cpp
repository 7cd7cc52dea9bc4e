#include "platform/script_engine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <string>

namespace velnor::platform {
namespace {

TEST(ScriptEngineSettings, EachSettingUnlessTheUserMadeItThemselves) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> added;
  };
  const std::pair<std::string, std::string> threads{"JSC_numberOfWasmCompilerThreads", "4"};
  const std::pair<std::string, std::string> share{"JSC_percentCPUPerMBForFullTimer", "0.01"};
  const Case cases[] = {
      {"nothing set", {}, {threads, share}},
      {"the user's number stays", {{"JSC_numberOfWasmCompilerThreads", "6"}}, {share}},
      {"an empty value is the user's too", {{"JSC_numberOfWasmCompilerThreads", ""}}, {share}},
      {"the user's collection share stays", {{"JSC_percentCPUPerMBForFullTimer", "0"}},
       {threads}},
      {"other engine settings change nothing", {{"JSC_useJIT", "0"}}, {threads, share}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> added;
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
