#include "platform/web_memory.hpp"

namespace velnor::platform {

namespace {

// The footprints, as the web process counts them, of what it holds (the 250,000-word book,
// on this machine): the idle library about 90 MB; the book open, at rest 115-147, up to 165
// while its save replica's thread lives and up to 210 for the first seconds of its first
// opening; the library after a book, its objects still waiting for the collector, 170-197;
// a second opening over those, 204-238. Above 200 MB the process drops its compiled
// scripts and asks for a full collection, which the script engine's own timer brings
// within the 35 s after a second opening: the first book is given back, and one book open
// is not disturbed. The second opening pays for it, 33-93 ms from the press to a screenful
// against 23-84 with WebKit's own levels; a sooner full-collection timer reached the same
// state and slowed it more, 73-140 ms. The library after a book is left alone: collected
// there, the next book opened with its scripts to compile again, 146-167 ms from the press
// to a screenful instead of 31-63. The conservative level only drops caches; it is kept
// just under the strict one, where the API wants it.
constexpr unsigned kLimitMb = 400;
constexpr double kCollectAbove = 0.5;  // 200 MB
constexpr double kCachesAbove = 0.49;  // 196 MB
// Never ended for its memory: a writer's page holds unsaved work.
constexpr double kNoKill = 0;
// WebKit's own interval: each poll reads the process's whole memory map on its page's
// thread (30-45 ms to read from outside with a book open), so it is not made more frequent.
constexpr double kPollSeconds = 30;

}  // namespace

WebMemoryPressure web_memory_pressure() {
  return {kLimitMb, kCachesAbove, kCollectAbove, kNoKill, kPollSeconds};
}

}  // namespace velnor::platform
