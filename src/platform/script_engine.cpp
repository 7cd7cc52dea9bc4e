#include "platform/script_engine.hpp"

#include <cstdlib>

namespace velnor::platform {

namespace {

// Threads compiling WebAssembly in the web process.
constexpr const char* kWasmCompilerThreads = "JSC_numberOfWasmCompilerThreads";
constexpr const char* kWasmCompilerThreadCount = "4";

// The share of time the collector's full-collection timer may take per MB the heap grew
// since its last full collection (the engine's own is 0.0003125). When the web process
// asks for a collection soon (web_memory.hpp), this is what sets how soon: at the engine's
// own share a closed book's objects could wait minutes on its next poll; at this one the
// timer comes within seconds once a few MB grew.
constexpr const char* kFullCollectionShare = "JSC_percentCPUPerMBForFullTimer";
constexpr const char* kFullCollectionShareValue = "0.01";

}  // namespace

std::vector<EngineSetting> script_engine_settings(
    const std::function<const char*(const char*)>& env) {
  std::vector<EngineSetting> settings;
  if (!env(kWasmCompilerThreads)) settings.push_back({kWasmCompilerThreads, kWasmCompilerThreadCount});
  if (!env(kFullCollectionShare)) settings.push_back({kFullCollectionShare, kFullCollectionShareValue});
  return settings;
}

void prepare_script_engine() {
  for (const EngineSetting& s : script_engine_settings([](const char* name) { return std::getenv(name); })) {
    setenv(s.name.c_str(), s.value.c_str(), 0);
  }
}

}  // namespace velnor::platform
