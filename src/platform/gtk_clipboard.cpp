#include "platform/gtk_clipboard.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clipboard_forms.hpp"
#include "platform/gtk_window.hpp"

namespace velnor::platform {

namespace {

using Answer = std::function<void(Response)>;

GtkClipboard* clipboard_of(GtkWin& win) {
  return gtk_widget_get_clipboard(GTK_WIDGET(win.view()), GDK_SELECTION_CLIPBOARD);
}

bool is_paste_key(GtkWidget* widget, const GdkEventKey* event) {
  const guint mods = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const auto shift = static_cast<guint>(GDK_SHIFT_MASK);
  if (mods == shift && (event->keyval == GDK_KEY_Insert || event->keyval == GDK_KEY_KP_Insert)) return true;
  if ((mods & ~shift) != static_cast<guint>(GDK_CONTROL_MASK)) return false;
  if (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V) return true;
  // Another layout (Cyrillic, Greek) names the key otherwise: it is still the V key of the first one.
  guint first = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  return gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0), 0,
                                             &first, nullptr, nullptr, nullptr) &&
         (first == GDK_KEY_v || first == GDK_KEY_V);
}

std::vector<std::string> names_of(GdkAtom* atoms, gint count) {
  std::vector<std::string> out;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name) out.emplace_back(name);
    g_free(name);
  }
  return out;
}

// The clipboard's targets, then `next` with them (on the UI thread).
void with_targets(GtkClipboard* clipboard, std::function<void(std::vector<std::string>)> next) {
  gtk_clipboard_request_targets(
      clipboard,
      [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
        std::unique_ptr<std::function<void(std::vector<std::string>)>> then(
            static_cast<std::function<void(std::vector<std::string>)>*>(data));
        (*then)(atoms ? names_of(atoms, count) : std::vector<std::string>{});
      },
      new std::function<void(std::vector<std::string>)>(std::move(next)));
}

struct Read {
  Answer answer;
  std::string type;
  std::uintmax_t max_bytes;
  GtkClipboard* clipboard;
  std::string target;
  gint64 retry_until;
};

// A failed transfer is asked again, this far apart, until this long after the first ask:
// the web view reads the clipboard itself at a paste key, and the toolkit fails at once a
// second read of the clipboard while that one runs.
constexpr guint kReadRetryMs = 150;
constexpr gint64 kReadRetryUs = 6'000'000;

void read_contents(Read read);

void answer_read(std::unique_ptr<Read> done, GtkSelectionData* data) {
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length < 0) {
    if (g_get_monotonic_time() < done->retry_until) {
      g_timeout_add(kReadRetryMs, [](gpointer raw) -> gboolean {
        std::unique_ptr<Read> again(static_cast<Read*>(raw));
        read_contents(std::move(*again));
        return G_SOURCE_REMOVE;
      }, done.release());
      return;
    }
    done->answer(Response::failure("the clipboard no longer holds " + done->type, 404));
    return;
  }
  if (static_cast<std::uintmax_t>(length) > done->max_bytes) {
    done->answer(Response{413, "application/json", nlohmann::json{{"size", length}}.dump()});
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  std::string_view body(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
  if (done->type == "text/html") {
    done->answer(Response{200, "text/html; charset=utf-8", html_as_utf8(body)});
  } else {
    done->answer(Response{200, done->type, std::string(body)});
  }
}

void read_contents(Read read) {
  GtkClipboard* clipboard = read.clipboard;
  const GdkAtom target = gdk_atom_intern(read.target.c_str(), FALSE);
  gtk_clipboard_request_contents(
      clipboard, target,
      [](GtkClipboard*, GtkSelectionData* data, gpointer raw) {
        answer_read(std::unique_ptr<Read>(static_cast<Read*>(raw)), data);
      },
      new Read(std::move(read)));
}

}  // namespace

void note_view_key(GtkWin& win, const GdkEventKey* event) {
  if (is_paste_key(GTK_WIDGET(win.view()), event)) win.paste_until_ = g_get_monotonic_time() + kPasteReadUs;
}

void note_view_press(GtkWin& win) { win.paste_until_ = 0; }

void serve_clipboard(GtkWin& win, std::string_view what, std::uintmax_t max_bytes, Answer answer) {
  if (g_get_monotonic_time() > win.paste_until_) {
    answer(Response::failure("the clipboard is read only when the writer pastes", 403));
    return;
  }
  GtkClipboard* clipboard = clipboard_of(win);
  if (what == "types") {
    with_targets(clipboard, [answer = std::move(answer)](std::vector<std::string> targets) {
      answer(Response::json(nlohmann::json(offered_types(targets)).dump()));
    });
    return;
  }
  if (what == "text/plain") {
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<Answer> reply(static_cast<Answer*>(data));
          if (!text) (*reply)(Response::failure("the clipboard no longer holds text/plain", 404));
          else (*reply)(Response{200, "text/plain; charset=utf-8", text});
        },
        new Answer(std::move(answer)));
    return;
  }
  if (what == "text/html" || what == "image/png" || what == "image/jpeg") {
    std::string type(what);
    with_targets(clipboard, [clipboard, type, max_bytes, answer = std::move(answer)](std::vector<std::string> targets) mutable {
      const auto target = target_for(type, targets);
      if (!target) {
        answer(Response::failure("the clipboard holds no " + type, 404));
        return;
      }
      read_contents(Read{std::move(answer), type, max_bytes, clipboard, *target, g_get_monotonic_time() + kReadRetryUs});
    });
    return;
  }
  answer(Response::failure("no such form of the clipboard", 404));
}

}  // namespace velnor::platform
