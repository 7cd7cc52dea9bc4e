#include "platform/web_memory.hpp"

namespace velnor::platform {

namespace {

// The footprints, as the web process counts them, of what it holds (the 250,000-word book,
// on this machine): the idle library about 90 MB; the book open, at rest 115-126, and up to
// 160 while its save replica's thread lives, up to 210 for the first seconds of its first
// opening; the library after a book, with the book's objects still waiting for the
// collector, 171-188; a second opening over those, 181-214. Above 170 MB the process
// collects (and drops its compiled scripts, which it compiles again as they run): the
// waiting book is given back, the open one is not disturbed. The conservative level only
// drops caches; it is kept just under the strict one, where the API wants it.
constexpr unsigned kLimitMb = 340;
constexpr double kCollectAbove = 0.5;  // 170 MB
constexpr double kCachesAbove = 0.49;  // 167 MB
// Never ended for its memory: a writer's page holds unsaved work.
constexpr double kNoKill = 0;
// WebKit's own interval: each poll reads the process's whole memory map on its page's
// thread (30-45 ms with a book open), so it is not made more frequent.
constexpr double kPollSeconds = 30;

}  // namespace

WebMemoryPressure web_memory_pressure() {
  return {kLimitMb, kCachesAbove, kCollectAbove, kNoKill, kPollSeconds};
}

}  // namespace velnor::platform
