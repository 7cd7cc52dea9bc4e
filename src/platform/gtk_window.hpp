// The Linux window: a GtkWindow holding one WebKit view. Internal to the host.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/page_recovery.hpp"
#include "platform/platform.hpp"

namespace velnor::platform {

// How long a close request waits for the page to hear it before the window closes.
inline constexpr guint kCloseAnswerMs = 3000;

class GtkWin final : public Window {
 public:
  GtkWin(std::string label, GtkWidget* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  const std::string& label() const override { return label_; }
  std::string title() const override {
    const gchar* t = gtk_window_get_title(GTK_WINDOW(window_));
    return t ? t : "";
  }
  std::uint32_t width() const override {
    return static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_width(GTK_WIDGET(view_))) *
                                      gtk_widget_get_scale_factor(window_));
  }
  std::uint32_t height() const override {
    return static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_height(GTK_WIDGET(view_))) *
                                      gtk_widget_get_scale_factor(window_));
  }
  void snapshot(std::function<void(std::optional<Image>, std::string)> done) override;
  int scale_factor() const override { return gtk_widget_get_scale_factor(window_); }
  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  void toggle_maximize() override {
    if (is_maximized()) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  bool is_maximized() const override { return gtk_window_is_maximized(GTK_WINDOW(window_)); }
  bool is_minimized() const override { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
  bool is_fullscreen() const override { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
  bool is_focused() const override { return gtk_window_is_active(GTK_WINDOW(window_)); }
  bool is_visible() const override { return gtk_widget_get_visible(window_); }
  // Tells the page, which keeps or closes the window; closes it itself when the page's
  // process has ended or the page does not hear the request within kCloseAnswerMs.
  void request_close() override;
  void destroy() override { gtk_widget_destroy(window_); }
  void start_dragging() override {
    // Only while the button of the recorded press is still down: a move started after
    // the release would leave the window stuck to the pointer.
    if (!press_ || !button_held(press_->button)) return;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_->button),
                               static_cast<gint>(press_->x_root), static_cast<gint>(press_->y_root),
                               press_->time);
  }

  void collect_garbage(std::function<void(std::optional<std::string>)> done) override;

  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  bool button_held(guint button) const {
    GdkWindow* surface = gtk_widget_get_window(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!surface || !pointer) return false;
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &mask);
    guint bit = button >= 1 && button <= 5 ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
    return (static_cast<guint>(mask) & bit) != 0;
  }
  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  struct Press {
    guint button;
    gdouble x_root;
    gdouble y_root;
    guint32 time;
  };
  std::optional<Press> press_;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  bool edge_cursor_ = false;  // a resize cursor is shown over the edge
  int width_ = 0;
  int height_ = 0;
  // Files being dragged over the view, as the toolkit delivered them.
  GdkDragContext* drag_context_ = nullptr;
  std::vector<std::string> drag_paths_;
  bool drop_pending_ = false;
  // The files of the last drop: the page reads their bytes from /dropped/<index>,
  // as a web view elsewhere hands dropped files to the page itself.
  std::vector<std::string> dropped_;
  bool page_gone_ = false;  // the page's web process has ended
  PageRecovery recovery_;   // whether an ended page is loaded again
  // Until when (monotonic microseconds) the page may read the clipboard: a paste key sets it.
  gint64 paste_until_ = 0;
  // The selection that paste reads: the clipboard after a paste key, the primary selection
  // after a middle press; and whether the release of a middle press the shell took is due.
  GdkAtom paste_selection_ = GDK_SELECTION_CLIPBOARD;
  bool middle_taken_ = false;
  gint drop_x_ = 0;
  gint drop_y_ = 0;

 private:
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
};

}  // namespace velnor::platform
