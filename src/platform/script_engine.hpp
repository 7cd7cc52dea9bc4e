// The web process's script engine (JavaScriptCore), set up through the environment the
// web process inherits. The engine compiles WebAssembly on as many threads as the
// machine has cores less one, and each of them keeps its share of the compiler's
// allocations in the web process once the CRDT engine's 4.5 MB module has been compiled
// and its hot code optimised (at the warm-up, then at a book's opening): with a book open
// on a 15-core machine, 16-26 MB more with 14 threads than with 4. Four threads compile
// it no slower for the writer; two slowed the first opening.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velnor::platform {

struct EngineSetting {
  std::string name;
  std::string value;
};

// The settings to add to an environment (`env` returns a variable's value or null): a
// setting the user made is left as it is.
std::vector<EngineSetting> script_engine_settings(
    const std::function<const char*(const char*)>& env);

// Adds them to this process's environment, before the web process is started. Runs at
// start-up, before any thread: it changes the environment.
void prepare_script_engine();

}  // namespace velnor::platform
