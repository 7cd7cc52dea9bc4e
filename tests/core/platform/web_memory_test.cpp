#include "platform/web_memory.hpp"

#include <gtest/gtest.h>

#include "platform/web_context_gtk.hpp"

namespace velnor::platform {
namespace {

// WebKit refuses (with a warning, keeping its own value) a conservative level at or above
// the strict one as it stands, and a strict one at or below the conservative one: each
// setting must survive into the form the web process is given, whichever way it moves
// from WebKit's defaults (0.33 and 0.5).
TEST(WebMemoryPressure, EverySettingReachesTheWebProcessForm) {
  struct Case {
    const char* name;
    WebMemoryPressure pressure;
  };
  const Case cases[] = {
      {"the application's own", web_memory_pressure()},
      {"both levels above the default strict one", {500, 0.6, 0.8, 0, 10}},
      {"both levels below the default conservative one", {2000, 0.1, 0.2, 0, 60}},
      {"a kill level above the strict one", {800, 0.4, 0.6, 0.9, 5}},
  };
  for (const auto& c : cases) {
    WebKitMemoryPressureSettings* s = memory_pressure_settings(c.pressure);
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(s), c.pressure.limit_mb) << c.name;
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(s),
                     c.pressure.conservative)
        << c.name;
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(s), c.pressure.strict)
        << c.name;
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(s), c.pressure.kill)
        << c.name;
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(s),
                     c.pressure.poll_seconds)
        << c.name;
    webkit_memory_pressure_settings_free(s);
  }
  EXPECT_EQ(web_memory_pressure().kill, 0) << "a writer's page is never ended for its memory";
}

}  // namespace
}  // namespace velnor::platform
