// The Linux host: GtkApplication (one instance per session bus), an undecorated window
// with a WebKit view, one custom scheme serving the page and the page's commands.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>

#include "platform/bridge_script.hpp"
#include "platform/framework_calls.hpp"
#include "platform/page_memory_gtk.hpp"
#include "platform/gtk_clipboard.hpp"
#include "platform/gtk_icon.hpp"
#include "platform/gtk_window.hpp"
#include "platform/page_recovery.hpp"
#include "platform/permissions.hpp"
#include "platform/platform.hpp"
#include "platform/request_body.hpp"
#include "platform/text_rules.hpp"
#include "platform/ui_graphics.hpp"
#include "platform/web_context_gtk.hpp"
#include "platform/window_edges.hpp"
#include "platform/work_queue.hpp"

namespace velnor::platform {

namespace {

using nlohmann::json;

constexpr const char* kScheme = "velnor";
constexpr const char* kOrigin = "velnor://localhost";
constexpr const char* kPageUri = "velnor://localhost/index.html";
constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr std::string_view kDroppedPrefix = "/dropped/";
// A dropped file larger than what a book file can hold is not read: the page learns its size.
constexpr std::uintmax_t kMaxDropped = 256ull << 20;

template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(f);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// Answer a scheme request; UI thread only.
void finish_request(WebKitURISchemeRequest* request, const Response& response,
                    const std::string& csp = {}) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* out =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(out, response.content_type.c_str());
  // The content type must also be an explicit header: the setter alone leaves the page
  // without one, and streaming WebAssembly compilation then refuses the module.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  webkit_uri_scheme_response_set_http_headers(out, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// WebKit runs a cross-origin request's handler even when it hides the answer from the
// caller, so a call from any other origin is refused before anything runs. The view
// itself must also show our page.
bool from_own_page(const std::map<std::string, std::string>& headers, WebKitWebView* view) {
  if (!call_from_origin(headers, kOrigin)) return false;
  const gchar* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  return shown && std::string_view(shown).starts_with(std::string(kOrigin) + "/");
}

// The window whose view asks, when that view shows the application's own page; else null.
GtkWin* window_of_own_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const gchar* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  auto* win = view ? static_cast<GtkWin*>(g_object_get_data(G_OBJECT(view), "velnor-window")) : nullptr;
  if (!win || !shown || !std::string_view(shown).starts_with(std::string(kOrigin) + "/")) return nullptr;
  return win;
}

// Runs fn on the UI thread's main loop; safe from any thread and after the application
// object is gone (the work then simply never runs).
void post_to_ui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class SchemeReply;

class GtkHostApp final : public App {
 public:
  GtkHostApp(AppConfig config, Host& host) : config_(std::move(config)), host_(host) {
    framework_info_ = FrameworkInfo{config_.name, config_.identifier, config_.version,
                                    std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version())};
    app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_, "startup", callback(&GtkHostApp::on_startup), this);
    g_signal_connect(app_, "activate", callback(&GtkHostApp::on_activate), this);
    g_signal_connect(app_, "open", callback(&GtkHostApp::on_open), this);
    g_signal_connect(app_, "shutdown", callback(&GtkHostApp::on_shutdown), this);
  }

  ~GtkHostApp() override {
    windows_.clear();
    if (context_) g_object_unref(context_);
    if (content_) g_object_unref(content_);
    g_object_unref(app_);
  }

  int run(const std::vector<std::string>& files) override {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      std::fprintf(stderr, "velnor: the application could not register: %s\n", error->message);
      g_error_free(error);
      return 1;
    }
    if (g_application_get_is_remote(G_APPLICATION(app_))) {
      // Another instance runs: it owns the library; hand it our files and stop, inside
      // g_application_run, which alone ends our side of the D-Bus registration cleanly.
      primary_ = false;
      forwarded_ = files;
      g_signal_connect(app_, "handle-local-options", callback(&GtkHostApp::on_forward), this);
      const char* argv0[] = {"velnor", nullptr};
      return g_application_run(G_APPLICATION(app_), 1, const_cast<char**>(argv0));
    }
    primary_ = true;
    const char* argv0[] = {"velnor", nullptr};
    const int status = g_application_run(G_APPLICATION(app_), 1, const_cast<char**>(argv0));
    return setup_failed_ ? 1 : status;
  }

  void quit() override {
    post([this] { g_application_quit(G_APPLICATION(app_)); });
  }

  std::optional<std::string> emit(std::string event, std::string payload_json,
                                  std::string window) override {
    if (!window.empty()) {
      std::lock_guard lock(labels_mutex_);
      if (!open_labels_.contains(window)) return "the window " + window + " is not open";
    }
    std::string script = event_script(event, payload_json);
    post([this, script = std::move(script), window = std::move(window)] {
      for (auto& [label, win] : windows_) {
        if (window.empty() || label == window) win->evaluate(script);
      }
    });
    return std::nullopt;
  }

  void post(std::function<void()> fn) override { post_to_ui(std::move(fn)); }

  void request_restart() override {
    restart_ = true;
    quit();
  }
  bool restart_requested() const override { return restart_; }
  bool primary() const override { return primary_; }

  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& [label, win] : windows_) out.push_back(win.get());
    return out;
  }

  const AppConfig& config() const { return config_; }
  Host& host() { return host_; }

 private:
  void forward(const std::vector<std::string>& files) {
    if (files.empty()) {
      g_application_activate(G_APPLICATION(app_));
    } else {
      std::vector<GFile*> gfiles;
      for (const auto& f : files) gfiles.push_back(g_file_new_for_commandline_arg(f.c_str()));
      g_application_open(G_APPLICATION(app_), gfiles.data(), static_cast<gint>(gfiles.size()), "");
      for (GFile* f : gfiles) g_object_unref(f);
    }
    // The request is queued on the bus's own thread: sent before this process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }

  // One web context for the life of the application: the scheme, local storage in the
  // data folder, languages, automation.
  void make_context() {
    WebKitWebsiteDataManager* manager = nullptr;
    if (config_.data_folder.empty()) {
      // No data folder: the setup will end the start; store nothing anywhere meanwhile.
      manager = webkit_website_data_manager_new_ephemeral();
    } else {
      std::string data_dir = config_.data_folder + "/webview";
      gchar* cache_dir =
          g_build_filename(g_get_user_cache_dir(), config_.identifier.c_str(), "webview", nullptr);
      manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                "base-cache-directory", cache_dir, nullptr);
      g_free(cache_dir);
    }
    context_ = new_web_context(manager);
    g_object_unref(manager);
    install_page_memory_extension(context_, config_.identifier);

    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkHostApp::on_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (auto language = preferred_language_from_env()) {
      const gchar* languages[] = {language->c_str(), nullptr};
      webkit_web_context_set_preferred_languages(context_, languages);
    }
    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", callback(&GtkHostApp::on_automation),
                       this);
    }

    content_ = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script("linux", config_.endpoints_json).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }

  GtkWin& open_window(const std::string& label) {
    if (auto* existing = static_cast<GtkWin*>(window(label))) return *existing;
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (g_getenv("VELNOR_CONSOLE")) {
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    GtkWidget* widget = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
        "settings", settings, "is-controlled-by-automation", config_.automation ? TRUE : FALSE,
        nullptr));
    g_object_unref(settings);
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);

    GtkWidget* window = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window), config_.name.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config_.width, config_.height);
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);  // the page draws its frame
    set_window_icon(GTK_WINDOW(window), config_.icon_name, config_.icon_png);
    gtk_container_add(GTK_CONTAINER(window), widget);

    auto win = std::make_unique<GtkWin>(label, window, view);
    GtkWin* raw = win.get();
    windows_[label] = std::move(win);
    {
      std::lock_guard lock(labels_mutex_);
      open_labels_.insert(label);
    }
    g_object_set_data(G_OBJECT(view), "velnor-window", raw);

    g_signal_connect(window, "delete-event", callback(&GtkHostApp::on_delete), raw);
    g_signal_connect(window, "destroy", callback(&GtkHostApp::on_destroy), this);
    g_signal_connect(window, "window-state-event", callback(&GtkHostApp::on_state), raw);
    g_signal_connect(window, "configure-event", callback(&GtkHostApp::on_configure), raw);
    g_signal_connect(view, "button-press-event", callback(&GtkHostApp::on_press), raw);
    g_signal_connect(view, "button-release-event", callback(&GtkHostApp::on_release), raw);
    g_signal_connect(view, "motion-notify-event", callback(&GtkHostApp::on_motion), raw);
    g_signal_connect(view, "decide-policy", callback(&GtkHostApp::on_policy), this);
    g_signal_connect(view, "close", callback(&GtkHostApp::on_view_close), raw);
    g_signal_connect(view, "web-process-terminated", callback(&GtkHostApp::on_page_ended), raw);
    g_signal_connect(view, "drag-data-received", callback(&GtkHostApp::on_drag_data), raw);
    g_signal_connect(view, "drag-drop", callback(&GtkHostApp::on_drag_drop), raw);
    g_signal_connect(view, "context-menu", callback(&GtkHostApp::on_context_menu), raw);
    g_signal_connect(view, "key-press-event", callback(&GtkHostApp::on_key), raw);

    webkit_web_view_load_uri(view, kPageUri);
    gtk_widget_show_all(window);
    return *raw;
  }

  void run_ready() {
    if (ready_done_) return;
    ready_done_ = true;
    if (auto failure = host_.ready()) {
      // A writer who started Velnor from the menu reads no standard error: the window stays
      // and its page's start shows the failure.
      std::fprintf(stderr, "velnor: setup failed: %s\n", failure->c_str());
      std::fflush(stderr);
      setup_failed_ = true;
    }
  }

  // --- application signals ---

  static void on_startup(GtkApplication*, GtkHostApp* self) {
    ui_graphics_started();  // GTK is initialised by now
    set_window_class(self->config_.identifier);  // the desktop entry's StartupWMClass
    self->make_context();
  }

  static void on_activate(GtkApplication*, GtkHostApp* self) {
    if (self->config_.automation) {
      // The window is made when the WebDriver session asks for it; hold the
      // application open until then.
      if (!self->held_ && self->windows_.empty()) {
        self->held_ = true;
        g_application_hold(G_APPLICATION(self->app_));
      }
      self->run_ready();
      return;
    }
    GtkWin& win = self->open_window(self->config_.window_label);
    self->run_ready();
    gtk_window_present(GTK_WINDOW(win.widget()));
  }

  static void on_open(GApplication*, GFile** files, gint count, gchar*, GtkHostApp* self) {
    std::vector<std::string> uris;
    for (gint i = 0; i < count; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      uris.emplace_back(uri);
      g_free(uri);
    }
    self->host_.files_opened(std::move(uris));
    if (auto* win = static_cast<GtkWin*>(self->window(self->config_.window_label))) {
      gtk_window_present(GTK_WINDOW(win->widget()));
    }
  }

  static gint on_forward(GApplication*, GVariantDict*, GtkHostApp* self) {
    self->forward(self->forwarded_);
    return 0;  // done here: no main loop in this process
  }

  static void on_shutdown(GApplication*, GtkHostApp* self) {
    if (self->primary_) self->host_.exiting();
  }

  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session,
                            GtkHostApp* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "velnor");
    webkit_application_info_set_version(info, 0, 3, 3);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", callback(&GtkHostApp::on_create_view), self);
  }

  static WebKitWebView* on_create_view(WebKitAutomationSession*, GtkHostApp* self) {
    GtkWin& win = self->open_window(self->config_.window_label);
    if (self->held_) {
      self->held_ = false;
      g_application_release(G_APPLICATION(self->app_));
    }
    return win.view();
  }

  // --- window signals ---

  static gboolean on_delete(GtkWidget*, GdkEvent*, GtkWin* win) {
    win->request_close();
    return TRUE;  // the page decides
  }

  static void on_destroy(GtkWidget* widget, GtkHostApp* self) {
    for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
      if (it->second->widget() == widget) {
        {
          std::lock_guard lock(self->labels_mutex_);
          self->open_labels_.erase(it->first);
        }
        // Work still waiting on the view (a reload after its page ended) finds no window.
        g_object_set_data(G_OBJECT(it->second->view()), "velnor-window", nullptr);
        self->windows_.erase(it);
        break;
      }
    }
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, GtkWin* win) {
    win->state_ = event->new_window_state;
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, GtkWin* win) {
    if (event->width != win->width_ || event->height != win->height_) {
      win->width_ = event->width;
      win->height_ = event->height;
      json size = {{"width", event->width}, {"height", event->height}};
      win->evaluate(event_script("velnor://resized", size.dump()));
    }
    return FALSE;
  }

  // The window has no frame of the system's: its edges resize it.
  static std::optional<GdkWindowEdge> resize_edge(GtkWin* win, double x, double y) {
    if (win->is_maximized() || win->is_fullscreen()) return std::nullopt;
    GtkWidget* view = GTK_WIDGET(win->view());
    switch (edge_at(x, y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view))) {
      case Edge::None: return std::nullopt;
      case Edge::North: return GDK_WINDOW_EDGE_NORTH;
      case Edge::South: return GDK_WINDOW_EDGE_SOUTH;
      case Edge::East: return GDK_WINDOW_EDGE_EAST;
      case Edge::West: return GDK_WINDOW_EDGE_WEST;
      case Edge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
      case Edge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
      case Edge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
      case Edge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
    return std::nullopt;
  }

  static const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
      case GDK_WINDOW_EDGE_NORTH: return "n-resize";
      case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
      case GDK_WINDOW_EDGE_EAST: return "e-resize";
      case GDK_WINDOW_EDGE_WEST: return "w-resize";
      case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
      case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
      case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
      case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
  }

  static gboolean on_press(GtkWidget* view, GdkEventButton* event, GtkWin* win) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (note_view_press(*win, event)) return TRUE;  // a middle press the shell pastes itself
    // A press ends the tooltip under the pointer until the view names another: the card or
    // dialog the press opens never has the pressed button's tooltip standing over it.
    gtk_widget_set_has_tooltip(view, FALSE);
    if (event->button == GDK_BUTTON_PRIMARY) {
      if (auto edge = resize_edge(win, event->x, event->y)) {
        gtk_window_begin_resize_drag(GTK_WINDOW(win->widget()), *edge, static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                     event->time);
        return TRUE;  // the page does not see a press it cannot use
      }
    }
    win->press_ = GtkWin::Press{event->button, event->x_root, event->y_root, event->time};
    return FALSE;
  }

  // The release of a middle press the shell took is not the view's either.
  static gboolean on_release(GtkWidget*, GdkEventButton* event, GtkWin* win) {
    return note_view_release(*win, event) ? TRUE : FALSE;
  }

  // Seen before the view handles the key: a paste key lets the page read the clipboard, and
  // one the shell pastes itself never reaches the view.
  static gboolean on_key(GtkWidget*, GdkEventKey* event, GtkWin* win) {
    return note_view_key(*win, event) ? TRUE : FALSE;
  }

  static gboolean on_motion(GtkWidget* view, GdkEventMotion* event, GtkWin* win) {
    auto edge = resize_edge(win, event->x, event->y);
    GdkWindow* surface = gtk_widget_get_window(view);
    if (edge) {
      GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), cursor_name(*edge));
      gdk_window_set_cursor(surface, cursor);
      if (cursor) g_object_unref(cursor);
      win->edge_cursor_ = true;
      return TRUE;  // keep the page from setting its own cursor over the edge
    }
    if (win->edge_cursor_) {
      gdk_window_set_cursor(surface, nullptr);
      win->edge_cursor_ = false;
    }
    return FALSE;
  }

  static void on_view_close(WebKitWebView*, GtkWin* win) { win->destroy(); }

  // The page can no longer hold the window: a close from the manager or the page's
  // own button now closes it at once. A page that crashed or was out of memory is
  // loaded again (it reopens the writer's book from its file and crash journal); a second
  // end within a minute shows a plain page saying why instead.
  static void on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, GtkWin* win) {
    const PageEnd why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? PageEnd::Crashed
                        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::OutOfMemory
                                                                             : PageEnd::EndedByApplication;
    std::fprintf(stderr, "the page's process has ended (%s)\n",
                 why == PageEnd::Crashed       ? "it crashed"
                 : why == PageEnd::OutOfMemory ? "out of memory"
                                               : "ended by the application");
    win->page_gone_ = true;
    const AfterPageEnd after = win->recovery_.page_ended(why, std::chrono::steady_clock::now());
    if (after == AfterPageEnd::Nothing) return;
    struct Load {
      WebKitWebView* view;
      AfterPageEnd after;
      PageEnd why;
    };
    // Once the signal is over: the view is still taking leave of the old process.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto& load = *static_cast<Load*>(data);
          auto* shown = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(load.view), "velnor-window"));
          if (!shown) return G_SOURCE_REMOVE;  // the window went meanwhile
          if (load.after == AfterPageEnd::Reload) {
            std::fprintf(stderr, "the page is loaded again\n");
            shown->page_gone_ = false;
            webkit_web_view_load_uri(load.view, reload_address(kPageUri, load.why).c_str());
          } else {
            // Nothing on it listens for a close: the window still closes at once, and, since
            // the page no longer draws the window's buttons, the system's frame comes back.
            std::fprintf(stderr, "the page ended twice within a minute; it is not loaded again\n");
            gtk_window_set_decorated(GTK_WINDOW(shown->widget()), TRUE);
            const std::string html = stopped_page(load.why);
            webkit_web_view_load_html(load.view, html.c_str(), (std::string(kOrigin) + "/stopped.html").c_str());
          }
          return G_SOURCE_REMOVE;
        },
        new Load{WEBKIT_WEB_VIEW(g_object_ref(view)), after, why},
        [](gpointer data) {
          auto* load = static_cast<Load*>(data);
          g_object_unref(load->view);
          delete load;
        });
  }

  // The engine's own menu (Back, Reload, Inspect, Unicode control characters) is not the
  // application's: only its spelling suggestions in the text are kept. A menu of the page
  // (a row's) is shown by the page, which then keeps the engine's from opening at all.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, GtkWin*) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(i->data);
      if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
        webkit_context_menu_remove(menu, item);
      }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
  }

  // Everything stays on the app's own origin: links and dropped files do not navigate.
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, GtkHostApp*) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    std::string_view target = uri ? uri : "";
    std::string own = std::string(kOrigin) + "/";
    if (target.starts_with(own)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint, guint, GtkWin* win) {
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    win->drag_context_ = context;
    win->drag_paths_.clear();
    for (gchar** u = uris; *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path) win->drag_paths_.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
    if (win->drop_pending_) {
      win->drop_pending_ = false;
      send_drop(*win, x, y);
    }
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint,
                               GtkWin* win) {
    // The view's drag events carry no modifier keys: the page learns them here,
    // before the view hands it the drop (a drag with Alt or Ctrl held copies).
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
    const guint state = keymap ? gdk_keymap_get_modifier_state(keymap) : 0;
    json modifiers = {{"alt", (state & GDK_MOD1_MASK) != 0}, {"ctrl", (state & GDK_CONTROL_MASK) != 0},
                      {"shift", (state & GDK_SHIFT_MASK) != 0}};
    win->evaluate(event_script("velnor://drag-modifiers", modifiers.dump()));
    if (win->drag_context_ == context && !win->drag_paths_.empty()) {
      send_drop(*win, x, y);
    } else {
      win->drop_pending_ = true;
    }
    return FALSE;  // the view finishes the drop; the policy guard stops any navigation
  }

  static void send_drop(GtkWin& win, gint x, gint y) {
    json payload = {{"paths", win.drag_paths_}, {"position", {{"x", x}, {"y", y}}}};
    win.dropped_ = win.drag_paths_;
    win.drag_paths_.clear();
    win.drag_context_ = nullptr;
    win.evaluate(event_script("velnor://drag-drop",
                              payload.dump(-1, ' ', false, json::error_handler_t::replace)));
  }

  // --- the scheme ---

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkHostApp*>(data)->serve(request);
  }

  void serve(WebKitURISchemeRequest* request);
  void serve_call(WebKitURISchemeRequest* request, std::string_view path);
  void serve_dropped(WebKitURISchemeRequest* request, std::string_view path);
  void serve_clipboard_request(WebKitURISchemeRequest* request, std::string_view path);

  AppConfig config_;
  Host& host_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>> windows_;
  // The labels of windows_, for emit on any thread (windows_ is the UI thread's).
  std::mutex labels_mutex_;
  std::set<std::string> open_labels_;
  bool primary_ = false;
  std::vector<std::string> forwarded_;  // a second launch's files, for the running instance
  bool restart_ = false;
  bool held_ = false;
  bool ready_done_ = false;
  bool setup_failed_ = false;  // the window shows why; the process ends with status 1
  FrameworkInfo framework_info_;
  WorkQueue assets_{3};  // last member: joined first, while the rest still lives
};

// Answers one scheme request from any thread, on the UI thread.
class SchemeReply final : public ReplySink {
 public:
  explicit SchemeReply(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeReply() override {
    if (request_) {
      // Never finished: the app is going away with the request.
      g_object_unref(request_);
    }
  }
  void finish(Response response) override {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    // Not through the application object: a reply may outlive it at exit.
    post_to_ui([request, response = std::move(response)] {
      finish_request(request, response);
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
};

void GtkHostApp::serve(WebKitURISchemeRequest* request) {
  const gchar* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "/";
  if (path.starts_with(kIpcPrefix)) {
    serve_call(request, path);
    return;
  }
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    finish_request(request, Response::failure("method not allowed", 405));
    return;
  }
  if (path.starts_with(kDroppedPrefix)) {
    serve_dropped(request, path);
    return;
  }
  if (path.starts_with(kClipboardPrefix)) {
    serve_clipboard_request(request, path);
    return;
  }
  std::string asset_path = path == "/" ? std::string("/index.html") : std::string(path);
  // Decompressing the larger files takes milliseconds: off the UI thread, several at once.
  g_object_ref(request);
  assets_.push([this, request, asset_path = std::move(asset_path)] {
    auto asset = host_.asset(asset_path);
    Response response{404, "text/plain; charset=utf-8", "not found"};
    std::string csp;
    if (asset) {
      if (asset->content_type.starts_with("text/html")) csp = config_.content_security_policy;
      response = Response{200, asset->content_type, std::move(asset->bytes)};
    }
    post_to_ui([request, response = std::move(response), csp = std::move(csp)] {
      finish_request(request, response, csp);
      g_object_unref(request);
    });
  });
}

// The bytes of one file of the window's last drop, for its own page only.
void GtkHostApp::serve_dropped(WebKitURISchemeRequest* request, std::string_view path) {
  GtkWin* win = window_of_own_page(request);
  if (!win) {
    finish_request(request, Response::failure("the file was not dropped on this window", 403));
    return;
  }
  std::string_view rest = path.substr(kDroppedPrefix.size());
  std::size_t index = 0;
  bool digits = !rest.empty() && rest.size() < 6;
  for (char c : rest) {
    if (c < '0' || c > '9') digits = false;
    else index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!digits || index >= win->dropped_.size()) {
    finish_request(request, Response::failure("no such dropped file", 404));
    return;
  }
  std::string file = win->dropped_[index];
  g_object_ref(request);
  assets_.push([request, file = std::move(file)] {
    Response response{200, "application/octet-stream", {}};
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
      response = Response::failure("the dropped file cannot be read: " + ec.message(), 404);
    } else if (size > kMaxDropped) {
      response = Response{413, "application/json", json{{"size", size}}.dump()};
    } else {
      gchar* bytes = nullptr;
      gsize length = 0;
      GError* error = nullptr;
      if (g_file_get_contents(file.c_str(), &bytes, &length, &error)) {
        response.body.assign(bytes, length);
        g_free(bytes);
      } else {
        response = Response::failure(std::string("the dropped file cannot be read: ") + error->message, 404);
        g_error_free(error);
      }
    }
    post_to_ui([request, response = std::move(response)] {
      finish_request(request, response);
      g_object_unref(request);
    });
  });
}

// The desktop's clipboard at a paste, for the window's own page only.
void GtkHostApp::serve_clipboard_request(WebKitURISchemeRequest* request, std::string_view path) {
  GtkWin* win = window_of_own_page(request);
  if (!win) {
    finish_request(request, Response::failure("the clipboard is not read for this page", 403));
    return;
  }
  g_object_ref(request);
  serve_clipboard(*win, path.substr(kClipboardPrefix.size()), kMaxDropped, [request](Response response) {
    finish_request(request, response);
    g_object_unref(request);
  });
}

void GtkHostApp::serve_call(WebKitURISchemeRequest* request, std::string_view path) {
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) {
    finish_request(request, Response::failure("commands are POST requests", 405));
    return;
  }
  Request call;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          auto* map = static_cast<std::map<std::string, std::string>*>(data);
          (*map)[lower(name)] = value;
        },
        &call.headers);
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!from_own_page(call.headers, view)) {
    finish_request(request, Response::failure("the call does not come from the application", 403));
    return;
  }
  auto name = percent_decode(path.substr(kIpcPrefix.size()));
  if (!name) {
    finish_request(request, Response::failure("bad request: the command name is malformed"));
    return;
  }
  call.command = std::move(*name);
  auto* win = view ? static_cast<GtkWin*>(g_object_get_data(G_OBJECT(view), "velnor-window"))
                   : nullptr;
  call.window = win ? win->label() : std::string();
  auto type = call.headers.find("content-type");
  call.raw = type != call.headers.end() && type->second.starts_with("application/octet-stream");
  auto body = take_request_body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    finish_request(request, Response::failure("bad request: the request body could not be read"));
    return;
  }
  call.body = std::move(*body);

  if (is_framework_call(call.command)) {
    if (auto refusal = check_permission(call.command, call.window)) {
      finish_request(request, Response::failure(*refusal, 403));
      return;
    }
    if (call.command == "plugin:window|destroy" && win) {
      // Answer first: the view goes away with the window.
      finish_request(request, Response::json("null"));
      // Held by a reference until then: a second destroy may come first.
      auto* widget = GTK_WIDGET(g_object_ref(win->widget()));
      post([widget] {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
      });
      return;
    }
    if (answered_by_core(call.command)) {
      host_.command(std::move(call), Reply(std::make_shared<SchemeReply>(request)));
      return;
    }
    finish_request(request, framework_call(call.command, call.body, win, *this, framework_info_));
    return;
  }
  host_.command(std::move(call), Reply(std::make_shared<SchemeReply>(request)));
}

}  // namespace

std::unique_ptr<App> make_app(AppConfig config, Host& host) {
  return std::make_unique<GtkHostApp>(std::move(config), host);
}

void restart_process(const std::string& program, const std::vector<std::string>& argv) {
  // Leave the session bus first, so the new start becomes the running instance.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::perror("velnor: the restart failed");
}

}  // namespace velnor::platform
