/*
 * Lists the engine variables the environment lacks, then sets them; the lookup is passed in, so
 * the choice can be made without the real environment.
 */
#include "platform/script_engine.hpp"

#include <cstdlib>

namespace velnor::platform {

namespace {

// Threads compiling WebAssembly in the web process.
constexpr const char* kWasmCompilerThreads = "JSC_numberOfWasmCompilerThreads";
constexpr const char* kWasmCompilerThreadCount = "4";

}  // namespace

std::vector<EngineSetting> script_engine_settings(
    const std::function<const char*(const char*)>& env) {
  std::vector<EngineSetting> settings;
  // A variable set to an empty string is not null, so it counts as set.
  if (!env(kWasmCompilerThreads)) settings.push_back({kWasmCompilerThreads, kWasmCompilerThreadCount});
  return settings;
}

void prepare_script_engine() {
  for (const EngineSetting& s : script_engine_settings([](const char* name) { return std::getenv(name); })) {
    setenv(s.name.c_str(), s.value.c_str(), 0);
  }
}

}  // namespace velnor::platform
