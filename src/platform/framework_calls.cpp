/*
 * Answers the page's "plugin:" calls that need only the window, the application or fixed facts
 * about it. framework_call splits the name, checks and parses the body, then hands over to the
 * function for that plugin, which compares the command with the names it knows. A name that
 * matches nothing gets a failure naming the call, so the page's promise is rejected instead of
 * left waiting. Permission must be checked before, as nothing here does it.
 */
#include "platform/framework_calls.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

#include "error/json_depth.hpp"

namespace velnor::platform {

namespace {

using nlohmann::json;

Response null_answer() { return Response::json("null"); }
// With the default handler dump throws on a string that is not valid UTF-8; replace puts a
// substitute character there instead.
Response value(const json& v) { return Response::json(v.dump(-1, ' ', false, json::error_handler_t::replace)); }

Response app_call(std::string_view command, const FrameworkInfo& info) {
  if (command == "version") return value(info.version);
  if (command == "name") return value(info.name);
  if (command == "identifier") return value(info.identifier);
  if (command == "framework_version") return value(info.framework_version);
  if (command == "supports_multiple_windows") return value(false);
  if (command == "bundle_type") return null_answer();
  // The page's bridge keeps its listeners itself; there is nothing to register here.
  if (command == "register_listener" || command == "remove_listener") return null_answer();
  return Response::failure("plugin:app|" + std::string(command) + " is not available on this system");
}

Response event_call(std::string_view command, const json& args, App& app) {
  if (command == "emit" || command == "emit_to") {
    auto event = args.find("event");
    if (event == args.end() || !event->is_string()) {
      return Response::failure("plugin:event|" + std::string(command) + " needs an event name");
    }
    // Stays empty for a plain emit, which App::emit takes as every open window.
    std::string target;
    if (command == "emit_to") {
      auto t = args.find("target");
      if (t == args.end() || !t->is_string()) {
        return Response::failure("plugin:event|emit_to needs a target window");
      }
      target = t->get<std::string>();
    }
    // An absent payload is sent as null, so the page's emit still has JSON text to parse.
    auto payload = args.find("payload");
    (void)app.emit(event->get<std::string>(),
             payload == args.end() ? "null" : payload->dump(-1, ' ', false, json::error_handler_t::replace),
             target);
    // The answer is null even when the target window is not open: the message App::emit returns
    // for that is dropped.
    return null_answer();
  }
  return Response::failure("plugin:event|" + std::string(command) +
                           " is handled by the page's bridge (__VELNOR__.listen)");
}

Response window_call(std::string_view command, Window* window, const FrameworkInfo& info) {
  // Comes before every command, since all below may use the window. A destroy whose window has
  // already gone also ends here; while the window exists, the caller handles it.
  if (!window) return Response::failure("the calling window is gone");
  if (command == "minimize") {
    window->minimize();
    return null_answer();
  }
  if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    window->toggle_maximize();
    return null_answer();
  }
  if (command == "close") {
    // Only asks: the page may hold the window open, unlike with destroy.
    window->request_close();
    return null_answer();
  }
  if (command == "start_dragging") {
    window->start_dragging();
    return null_answer();
  }
  if (command == "is_fullscreen") return value(window->is_fullscreen());
  if (command == "is_maximized") return value(window->is_maximized());
  if (command == "is_minimized") return value(window->is_minimized());
  if (command == "is_focused") return value(window->is_focused());
  if (command == "is_visible") return value(window->is_visible());
  if (command == "is_decorated" || command == "is_always_on_top") return value(false);
  if (command == "is_resizable" || command == "is_maximizable" || command == "is_minimizable" ||
      command == "is_closable" || command == "is_enabled") {
    return value(true);
  }
  if (command == "title") return value(info.name);
  if (command == "scale_factor") return value(window->scale_factor());
  if (command == "inner_size" || command == "outer_size") {
    return value(json{{"width", window->width()}, {"height", window->height()}});
  }
  if (command == "theme") return null_answer();
  return Response::failure("plugin:window|" + std::string(command) + " is not available on this system");
}

}  // namespace

// The bar is part of the prefix, so a bare "plugin:updater" does not match and is left to
// framework_call.
bool answered_by_core(std::string_view name) { return name.starts_with("plugin:updater|"); }

Response framework_call(const std::string& name, const std::string& body, Window* window, App& app,
                        const FrameworkInfo& info) {
  // The name must begin with "plugin:", as the prefix is cut by length without a check.
  // "plugin:window|close" leaves "window|close", with the bar at 6, and so plugin "window" and
  // command "close". Without a bar the whole rest is the plugin and the command is empty. These
  // views point into name.
  std::string_view rest = std::string_view(name).substr(std::string_view("plugin:").size());
  auto bar = rest.find('|');
  std::string_view plugin = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);

  // An event's payload is written back out to every window: it must not nest without
  // bound.
  if (nests_deeper_than(body)) return Response::failure(nested_too_deeply("the payload of " + name));
  // The last argument turns exceptions off: bad JSON gives a discarded value. That, or anything
  // but an object, becomes an empty object, so commands without arguments still work and emit
  // reports its missing event name.
  auto args = json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) args = json::object();

  if (plugin == "app") return app_call(command, info);
  if (plugin == "event") return event_call(command, args, app);
  if (plugin == "window") return window_call(command, window, info);
  if (plugin == "process" && command == "restart") {
    // In the GTK host this sets a flag and posts the quit to the main loop, so the answer below is
    // sent before the application ends.
    app.request_restart();
    return null_answer();
  }
  if (plugin == "updater") return Response::failure("the updater is not available in this build");
  return Response::failure(name + " is not available on this system");
}

}  // namespace velnor::platform
