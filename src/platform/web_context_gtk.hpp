// The application's one web context: made with the memory-pressure settings for its web
// processes (web_memory.hpp). Internal to the host.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/web_memory.hpp"

namespace velnor::platform {

// WebKit's form of `pressure`; the caller frees it.
WebKitMemoryPressureSettings* memory_pressure_settings(const WebMemoryPressure& pressure);

// A new web context over `manager`, its web processes given `web_memory_pressure()`.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager);

}  // namespace velnor::platform
