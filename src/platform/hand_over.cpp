#include "platform/hand_over.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

namespace velnor::platform {

namespace {

// The object path the running application's GApplication exports: its identifier with
// the dots as slashes and the hyphens as underscores.
std::string object_path_of(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// What a GtkApplication's own second launch sends beside the files: the folder it was
// started in, and the startup notification that lets the running window take the focus.
GVariant* platform_data() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  gchar* cwd = g_get_current_dir();
  g_variant_builder_add(&builder, "{sv}", "cwd", g_variant_new_bytestring(cwd));
  g_free(cwd);
  const char* startup = std::getenv("DESKTOP_STARTUP_ID");
  if (startup && *startup && g_utf8_validate(startup, -1, nullptr)) {
    g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
  }
  return g_variant_builder_end(&builder);
}

GVariant* open_arguments(const std::vector<std::string>& files) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& file : files) {
    // As GApplication's own forward names them: a command-line argument made a URI.
    GFile* named = g_file_new_for_commandline_arg(file.c_str());
    gchar* uri = g_file_get_uri(named);
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    g_object_unref(named);
  }
  return g_variant_new("(ass@a{sv})", &uris, "", platform_data());
}

}  // namespace

HandOver hand_over_to_running(const std::string& identifier, const std::vector<std::string>& files,
                              int timeout_ms) {
  if (!g_application_id_is_valid(identifier.c_str())) return HandOver::none_running;
  GError* error = nullptr;
  // The bus connection is shared: a start that follows reuses it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return HandOver::none_running;
  }
  const std::string path = object_path_of(identifier);
  GVariant* arguments = files.empty() ? g_variant_new("(@a{sv})", platform_data()) : open_arguments(files);
  // Never auto-started: a name nobody owns answers at once that it has no owner.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, identifier.c_str(), path.c_str(), "org.gtk.Application", files.empty() ? "Activate" : "Open",
      arguments, G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return HandOver::handed;
  }
  HandOver outcome = HandOver::none_running;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    // Delivered, perhaps acted on: starting here could open the files twice.
    std::fprintf(stderr, "velnor: the running Velnor did not answer: %s\n", error->message);
    outcome = HandOver::unanswered;
  }
  // Any other failure (no owner, an owner that is not ours, the instance gone while
  // asked) leaves the start to the application, which forwards or runs as before.
  g_error_free(error);
  return outcome;
}

}  // namespace velnor::platform
