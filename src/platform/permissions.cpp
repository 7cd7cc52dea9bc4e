/*
 * Decides whether a call from the page may go ahead by looking it up in a fixed table of plugin
 * and command pairs; nothing here changes at run time. check_permission splits the name at its
 * first bar, requires the prefix, the bar, the window and a table entry together, and returns
 * either nothing or a refusal text that permission_name helps to build. A pair the table does not
 * list is refused, so a new command needs an entry here before the page can use it.
 */
#include "platform/permissions.hpp"

#include <algorithm>
#include <array>

namespace velnor::platform {

namespace {

// One allowed pair. The views point at string literals, which live as long as the program, so the
// table can be constexpr.
struct Grant {
  std::string_view plugin;
  std::string_view command;
};

// The default sets of the core plugins, the five window commands beyond them, the
// process plugin's restart (not exit), the updater's three steps and its question
// whether the program may be replaced here.
constexpr Grant kGrants[] = {
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "supports_multiple_windows"}, {"app", "version"},
    {"app", "framework_version"},
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"},
    {"image", "size"},
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"},
    {"menu", "is_checked"}, {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"},
    {"menu", "popup"}, {"menu", "prepend"}, {"menu", "remove"}, {"menu", "remove_at"},
    {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"}, {"menu", "set_checked"},
    {"menu", "set_enabled"}, {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"},
    {"path", "join"}, {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    {"process", "restart"},
    {"resources", "close"},
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"},
    {"tray", "set_menu"}, {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"}, {"tray", "set_title"}, {"tray", "set_tooltip"},
    {"tray", "set_visible"},
    {"updater", "check"}, {"updater", "download"}, {"updater", "install"}, {"updater", "replaceable"},
    {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"},
    {"webview", "webview_position"}, {"webview", "webview_size"},
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "close"},
    {"window", "current_monitor"}, {"window", "cursor_position"}, {"window", "destroy"},
    {"window", "get_all_windows"}, {"window", "inner_position"}, {"window", "inner_size"},
    {"window", "internal_toggle_maximize"}, {"window", "is_always_on_top"},
    {"window", "is_closable"}, {"window", "is_decorated"}, {"window", "is_enabled"},
    {"window", "is_focused"}, {"window", "is_fullscreen"}, {"window", "is_maximizable"},
    {"window", "is_maximized"}, {"window", "is_minimizable"}, {"window", "is_minimized"},
    {"window", "is_resizable"}, {"window", "is_visible"}, {"window", "minimize"},
    {"window", "monitor_from_point"}, {"window", "outer_position"}, {"window", "outer_size"},
    {"window", "primary_monitor"}, {"window", "scale_factor"}, {"window", "scene_identifier"},
    {"window", "start_dragging"}, {"window", "theme"}, {"window", "title"},
    {"window", "toggle_maximize"},
};

// Compared exactly with the caller's label. AppConfig::window_label defaults to the same word; a
// window labelled otherwise is refused even the commands in the table.
constexpr std::string_view kGrantedWindow = "main";

// Every name but these two counts as core, unknown ones included. That only shapes the refusal
// text and grants nothing.
bool core_plugin(std::string_view plugin) { return plugin != "process" && plugin != "updater"; }

// The permission that would allow a command, in the catalogue's naming.
std::string permission_name(std::string_view plugin, std::string_view command) {
  // For window and set_title the result is core:window:allow-set-title; for process and exit it is
  // process:allow-exit.
  std::string out = core_plugin(plugin) ? "core:" : "";
  out += plugin;
  out += ":allow-";
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

}  // namespace

// Looks at the prefix alone: plugin:window, with no bar, is still a framework call, and it is
// check_permission that refuses it.
bool is_framework_call(std::string_view name) { return name.starts_with(kFrameworkPrefix); }

std::optional<std::string> check_permission(std::string_view name, std::string_view window) {
  // The min keeps substr from throwing when the name is shorter than the prefix; the rest is then
  // empty. The cut is made before the prefix is checked, so the parts count only together with
  // is_framework_call below.
  std::string_view rest = name.substr(std::min(name.size(), kFrameworkPrefix.size()));
  auto bar = rest.find('|');
  std::string_view plugin = bar == std::string_view::npos ? rest : rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
  // From main, plugin:window|close splits into window and close, matches an entry and is granted.
  // plugin:window|set_title matches none, so its refusal ends in core:window:allow-set-title.
  bool granted = is_framework_call(name) && bar != std::string_view::npos &&
                 window == kGrantedWindow &&
                 std::any_of(std::begin(kGrants), std::end(kGrants), [&](const Grant& g) {
                   return g.plugin == plugin && g.command == command;
                 });
  if (granted) return std::nullopt;
  std::string text(name);
  text += " not allowed. Permissions associated with this command: ";
  // With either half empty there is no permission to name, so the text ends in none.
  text += (plugin.empty() || command.empty()) ? std::string("none") : permission_name(plugin, command);
  return text;
}

std::size_t granted_count() { return std::size(kGrants); }

}  // namespace velnor::platform
