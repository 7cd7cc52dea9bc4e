// How the web process gives memory back on its own (WebKit's memory-pressure handler).
// Every poll the web process measures its footprint (on Linux: the dirty private pages of
// its anonymous mappings, the C heap and the stacks; not its libraries nor its shared
// buffers) against fractions of a limit: above the conservative one it drops its caches;
// above the strict one it also throws away its compiled scripts and asks the script heap
// for a full collection soon. WebKit's own levels (1 and 1.5 GB here) let a closed book's
// script objects and engine data wait for the collector; ours have the collection come
// once a second opening has left the first book's there, and not while one long book is
// open.
#pragma once

namespace velnor::platform {

struct WebMemoryPressure {
  unsigned limit_mb;
  double conservative;  // fractions of the limit
  double strict;
  double kill;  // 0: the process is never ended for its memory
  double poll_seconds;
};

// The settings given to every web process.
WebMemoryPressure web_memory_pressure();

}  // namespace velnor::platform
