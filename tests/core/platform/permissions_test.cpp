/*
 * Checks which framework commands a window may call and the exact refusal text for the others.
 * check_permission takes a command name and a window label and answers nullopt when the call is
 * granted, otherwise the message to show. is_framework_call is tested separately, because it looks
 * at the form of a name and not at whether it is granted.
 */
#include <gtest/gtest.h>

#include "platform/permissions.hpp"

namespace velnor::platform {
namespace {

TEST(Permissions, GrantsTheListAndNothingElse) {
  // The 13 names below are a sample of the 102 grants; the count catches a grant added or
  // withdrawn outside that sample.
  EXPECT_EQ(granted_count(), 102u);
  for (const char* allowed :
       {"plugin:process|restart", "plugin:window|minimize", "plugin:window|toggle_maximize",
        "plugin:window|close", "plugin:window|destroy", "plugin:window|start_dragging",
        "plugin:window|is_fullscreen", "plugin:app|version", "plugin:updater|check",
        "plugin:updater|download", "plugin:updater|install", "plugin:updater|replaceable",
        "plugin:event|listen"}) {
    EXPECT_EQ(check_permission(allowed, "main"), std::nullopt) << allowed;
  }
}

TEST(Permissions, RefusesWithTheCommandNamed) {
  struct Case {
    const char* name;
    const char* window;
    const char* text;
  };
  // The expected text shows how the permission name is built: underscores become hyphens, so
  // set_title gives allow-set-title, and window commands gain a "core:" prefix that process and
  // updater lack. Names are case-sensitive, and one without both a plugin and a command part is
  // answered with "none".
  const Case cases[] = {
      {"plugin:window|set_title", "main",
       "plugin:window|set_title not allowed. Permissions associated with this command: "
       "core:window:allow-set-title"},
      {"plugin:process|exit", "main",
       "plugin:process|exit not allowed. Permissions associated with this command: "
       "process:allow-exit"},
      {"plugin:updater|download_and_install", "main",
       "plugin:updater|download_and_install not allowed. Permissions associated with this "
       "command: updater:allow-download-and-install"},
      // Granted commands hold only in the window "main".
      {"plugin:window|minimize", "other",
       "plugin:window|minimize not allowed. Permissions associated with this command: "
       "core:window:allow-minimize"},
      {"plugin:window|minimize", "",
       "plugin:window|minimize not allowed. Permissions associated with this command: "
       "core:window:allow-minimize"},
      {"plugin:Window|minimize", "main",
       "plugin:Window|minimize not allowed. Permissions associated with this command: "
       "core:Window:allow-minimize"},
      {"plugin:window", "main",
       "plugin:window not allowed. Permissions associated with this command: none"},
      {"plugin:|", "main", "plugin:| not allowed. Permissions associated with this command: none"},
  };
  for (const auto& c : cases) {
    auto refusal = check_permission(c.name, c.window);
    // Stops the test here when a call is granted, since the next line dereferences the optional.
    ASSERT_TRUE(refusal.has_value()) << c.name << " in " << c.window;
    EXPECT_EQ(*refusal, c.text);
  }
}

TEST(Permissions, ReservedFormIsRecognised) {
  EXPECT_TRUE(is_framework_call("plugin:window|destroy"));
  EXPECT_FALSE(is_framework_call("library_list"));
  EXPECT_FALSE(is_framework_call("Plugin:window|destroy"));
}

}  // namespace
}  // namespace velnor::platform
