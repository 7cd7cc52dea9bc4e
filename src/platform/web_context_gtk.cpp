#include "platform/web_context_gtk.hpp"

namespace velnor::platform {

WebKitMemoryPressureSettings* memory_pressure_settings(const WebMemoryPressure& pressure) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, pressure.limit_mb);
  // Each threshold is checked against the others as they stand: the strict one first when
  // it rises (it must stay above the conservative one), the conservative one first when
  // it falls.
  if (pressure.strict > webkit_memory_pressure_settings_get_strict_threshold(settings)) {
    webkit_memory_pressure_settings_set_strict_threshold(settings, pressure.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, pressure.conservative);
  } else {
    webkit_memory_pressure_settings_set_conservative_threshold(settings, pressure.conservative);
    webkit_memory_pressure_settings_set_strict_threshold(settings, pressure.strict);
  }
  webkit_memory_pressure_settings_set_kill_threshold(settings, pressure.kill);
  webkit_memory_pressure_settings_set_poll_interval(settings, pressure.poll_seconds);
  return settings;
}

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager) {
  WebKitMemoryPressureSettings* settings = memory_pressure_settings(web_memory_pressure());
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  manager, "memory-pressure-settings", settings,
                                                  nullptr));
  webkit_memory_pressure_settings_free(settings);
  return context;
}

}  // namespace velnor::platform
