#include "platform/page_memory_gtk.hpp"

#include <glib/gstdio.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/gtk_window.hpp"
#include "platform/page_memory/page_memory_message.hpp"

// The extension's bytes, placed in the executable by the build.
extern "C" const char velnor_page_memory_extension[], velnor_page_memory_extension_end[];

namespace velnor::platform {

namespace {

std::string_view extension_bytes() {
  return std::string_view(velnor_page_memory_extension,
                          static_cast<std::size_t>(velnor_page_memory_extension_end -
                                                   velnor_page_memory_extension));
}

// Why the extension is not there to answer; empty once installed.
std::string& install_failure() {
  static std::string failure = "the page's memory extension was not installed";
  return failure;
}

// Each build's extension has a folder of its own, named by its bytes: instances of two
// builds running at once never load each other's.
std::string folder_name(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "page-memory-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The folder holding the extension, written there unless a whole copy already is.
std::optional<std::string> written_extension(const std::string& identifier, std::string& why) {
  std::string_view bytes = extension_bytes();
  gchar* folder = g_build_filename(g_get_user_runtime_dir(), identifier.c_str(),
                                   folder_name(bytes).c_str(), nullptr);
  std::string dir = folder;
  g_free(folder);
  std::string file = dir + "/libvelnor-page-memory.so";
  // The copy is taken only when it holds these very bytes: a file cut short or changed since
  // is written again rather than loaded into the web process.
  gchar* held = nullptr;
  gsize held_size = 0;
  if (g_file_get_contents(file.c_str(), &held, &held_size, nullptr)) {
    bool same = std::string_view(held, held_size) == bytes;
    g_free(held);
    if (same) return dir;
  }
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    why = "its folder " + dir + " could not be made";
    return std::nullopt;
  }
  // Written beside it and renamed over it: a web process starting meanwhile never
  // loads half a file.
  GError* error = nullptr;
  if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    why = error ? error->message : "it could not be written";
    g_clear_error(&error);
    return std::nullopt;
  }
  return dir;
}

struct Pending {
  std::function<void(std::optional<std::string>)> done;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::optional<std::string> failure;
  if (!reply) {
    failure = std::string("the page did not collect its memory: ") +
              (error ? error->message : "no answer");
    g_clear_error(&error);
  } else {
    if (std::string_view(webkit_user_message_get_name(reply)) != kPageMemoryCollected) {
      failure = "the page did not collect its memory: no page was loaded";
    }
    g_object_unref(reply);
  }
  pending->done(std::move(failure));
  delete pending;
}

}  // namespace

void install_page_memory_extension(WebKitWebContext* context, const std::string& identifier) {
  std::string why;
  auto dir = written_extension(identifier, why);
  if (!dir) {
    install_failure() = "the page's memory extension could not be installed: " + why;
    std::fprintf(stderr, "%s\n", install_failure().c_str());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  install_failure().clear();
}

void collect_page_garbage(WebKitWebView* view, std::function<void(std::optional<std::string>)> done) {
  if (!install_failure().empty()) {
    done(install_failure());
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new(kPageMemoryMessage, nullptr);
  webkit_web_view_send_message_to_page(view, message, nullptr, on_answer,
                                       new Pending{std::move(done)});
}

void GtkWin::collect_garbage(std::function<void(std::optional<std::string>)> done) {
  if (page_gone_) {
    done(std::string("the page's process has ended"));
    return;
  }
  collect_page_garbage(view_, std::move(done));
}

}  // namespace velnor::platform
