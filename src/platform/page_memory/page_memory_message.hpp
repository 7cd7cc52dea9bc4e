// The names of the message the shell sends the web process's extension to have the
// page's script heap collected, and of its answers.
#pragma once

namespace velnor::platform {

inline constexpr const char* kPageMemoryMessage = "velnor.collect-page-garbage";
inline constexpr const char* kPageMemoryCollected = "velnor.page-garbage-collected";
inline constexpr const char* kPageMemoryNoPage = "velnor.no-page-to-collect";

}  // namespace velnor::platform
