#include "platform/gtk_clipboard.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/clipboard_forms.hpp"
#include "platform/gtk_window.hpp"
#include "platform/text_rules.hpp"

namespace velnor::platform {

namespace {

using Answer = std::function<void(Response)>;

GtkClipboard* clipboard_of(GtkWin& win) {
  return gtk_widget_get_clipboard(GTK_WIDGET(win.view()), win.paste_selection_);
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

// Whether a program other than this one holds the selection (the clipboard, or the
// primary selection). The X server names the owner's window without asking the owner
// anything, so this never waits on a hung program.
bool another_program_holds(GtkWidget* widget, GdkAtom selection) {
  GdkDisplay* display = gtk_widget_get_display(widget);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    const ::Window owner = XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), gdk_x11_atom_to_xatom_for_display(display, selection));
    if (owner == None) return false;
    // The toolkit also knows other programs' windows it has met (a reader's, an earlier
    // owner's whose id the server gave again): those are foreign.
    GdkWindow* known = gdk_x11_window_lookup_for_display(display, owner);
    return known == nullptr || gdk_window_get_window_type(known) == GDK_WINDOW_FOREIGN;
  }
#endif
  // Elsewhere only a window of this program is known by name.
  return gdk_selection_owner_get_for_display(display, selection) == nullptr;
}

// Whether a middle press pastes the primary selection on this desktop.
bool pastes_primary(GtkWidget* widget) {
  gboolean enabled = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-enable-primary-paste", &enabled, nullptr);
  return enabled;
}

// One read's answer, given once: by the toolkit's callback, or by the bound when the
// program that holds the clipboard has not answered by then (the toolkit's late callback
// then finds it given). The bound is `kReadBoundMs` for the program's first answer (the
// targets it offers); once it has answered, the transfer of a form's bytes, which takes
// seconds for tens of megabytes, is given `kTransferBoundMs`.
class Bounded {
 public:
  static std::shared_ptr<Bounded> start(Answer answer) {
    auto bounded = std::shared_ptr<Bounded>(new Bounded(std::move(answer)));
    bounded->self_ = bounded;
    bounded->bound(kReadBoundMs);
    return bounded;
  }

  // The program answered its targets: its form's transfer has the longer bound from now.
  void answered() {
    if (!given_) bound(kTransferBoundMs);
  }

  void give(Response response) {
    if (given_) return;
    given_ = true;
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    Answer answer = std::move(answer_);
    answer(std::move(response));
  }
  bool given() const { return given_; }
  gint64 deadline() const { return deadline_; }

 private:
  explicit Bounded(Answer answer) : answer_(std::move(answer)) {}

  void bound(guint ms) {
    if (timer_) g_source_remove(timer_);
    deadline_ = g_get_monotonic_time() + gint64{ms} * 1000;
    timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer raw) -> gboolean {
          auto& self = *static_cast<std::shared_ptr<Bounded>*>(raw);
          self->timer_ = 0;
          self->give(Response::failure("the program that holds the clipboard did not answer", 504));
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Bounded>(self_.lock()), [](gpointer raw) { delete static_cast<std::shared_ptr<Bounded>*>(raw); });
  }

  Answer answer_;
  std::weak_ptr<Bounded> self_;
  guint timer_ = 0;
  gint64 deadline_ = 0;
  bool given_ = false;
};

using BoundedAnswer = std::shared_ptr<Bounded>;

std::vector<std::string> names_of(GdkAtom* atoms, gint count) {
  std::vector<std::string> out;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name) out.emplace_back(name);
    g_free(name);
  }
  return out;
}

// Whether any program (this one too) holds the selection.
bool selection_held(GtkWidget* widget, GdkAtom selection) {
  GdkDisplay* display = gtk_widget_get_display(widget);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), gdk_x11_atom_to_xatom_for_display(display, selection)) != None;
  }
#endif
  return true;
}

// A failed ask is asked again, this far apart, until the read's bound: the toolkit fails
// at once a second read of the selection while another runs (the web view's own at a
// paste of this program's copy, or one whose program never answered).
constexpr guint kReadRetryMs = 150;

struct TargetsAsk {
  GtkClipboard* clipboard;
  BoundedAnswer bounded;
  bool held;  // a program holds the selection: a failure is not an empty clipboard
  std::function<void(std::vector<std::string>)> next;
};

void ask_targets(std::unique_ptr<TargetsAsk> ask);

// The clipboard's targets, then `next` with them (on the UI thread); nothing when the
// program that holds it gives none within the read's bound.
void with_targets(GtkClipboard* clipboard, BoundedAnswer bounded, bool held, std::function<void(std::vector<std::string>)> next) {
  ask_targets(std::make_unique<TargetsAsk>(TargetsAsk{clipboard, std::move(bounded), held, std::move(next)}));
}

void ask_targets(std::unique_ptr<TargetsAsk> ask) {
  GtkClipboard* clipboard = ask->clipboard;
  gtk_clipboard_request_targets(
      clipboard,
      [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
        std::unique_ptr<TargetsAsk> ask(static_cast<TargetsAsk*>(data));
        if (ask->bounded->given()) return;
        if (!atoms && ask->held) {
          if (g_get_monotonic_time() + gint64{kReadRetryMs} * 1000 < ask->bounded->deadline()) {
            g_timeout_add(kReadRetryMs, [](gpointer raw) -> gboolean {
              std::unique_ptr<TargetsAsk> again(static_cast<TargetsAsk*>(raw));
              if (!again->bounded->given()) ask_targets(std::move(again));
              return G_SOURCE_REMOVE;
            }, ask.release());
          }
          return;  // the bound answers
        }
        ask->next(atoms ? names_of(atoms, count) : std::vector<std::string>{});
      },
      ask.release());
}

struct Read {
  BoundedAnswer answer;
  std::string type;
  std::uintmax_t max_bytes;
  GtkClipboard* clipboard;
  std::string target;
};

void read_contents(Read read);

void answer_read(std::unique_ptr<Read> done, GtkSelectionData* data) {
  if (done->answer->given()) return;
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length < 0) {
    if (g_get_monotonic_time() + gint64{kReadRetryMs} * 1000 < done->answer->deadline()) {
      g_timeout_add(kReadRetryMs, [](gpointer raw) -> gboolean {
        std::unique_ptr<Read> again(static_cast<Read*>(raw));
        if (!again->answer->given()) read_contents(std::move(*again));
        return G_SOURCE_REMOVE;
      }, done.release());
      return;
    }
    done->answer->give(Response::failure("the clipboard no longer holds " + done->type, 404));
    return;
  }
  if (static_cast<std::uintmax_t>(length) > done->max_bytes) {
    done->answer->give(Response{413, "application/json", nlohmann::json{{"size", length}}.dump()});
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  std::string_view body(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
  if (done->type == "text/html") {
    done->answer->give(Response{200, "text/html; charset=utf-8", html_as_utf8(body)});
  } else {
    done->answer->give(Response{200, done->type, std::string(body)});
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

bool note_view_key(GtkWin& win, const GdkEventKey* event) {
  GtkWidget* view = GTK_WIDGET(win.view());
  if (!is_paste_key(view, event)) return false;
  win.paste_until_ = g_get_monotonic_time() + kPasteReadUs;
  win.paste_selection_ = GDK_SELECTION_CLIPBOARD;
  if (!another_program_holds(view, GDK_SELECTION_CLIPBOARD)) return false;
  win.evaluate(event_script(kShellPasteEvent, "null"));
  return true;
}

bool note_view_press(GtkWin& win, const GdkEventButton* event) {
  win.paste_until_ = 0;
  GtkWidget* view = GTK_WIDGET(win.view());
  if (event->button != GDK_BUTTON_MIDDLE || !pastes_primary(view) || !another_program_holds(view, GDK_SELECTION_PRIMARY)) return false;
  win.paste_until_ = g_get_monotonic_time() + kPasteReadUs;
  win.paste_selection_ = GDK_SELECTION_PRIMARY;
  win.middle_taken_ = true;
  win.evaluate(event_script(kShellPasteEvent, nlohmann::json{{"x", event->x}, {"y", event->y}}.dump()));
  return true;
}

bool note_view_release(GtkWin& win, const GdkEventButton* event) {
  if (event->button != GDK_BUTTON_MIDDLE || !win.middle_taken_) return false;
  win.middle_taken_ = false;
  return true;
}

void serve_clipboard(GtkWin& win, std::string_view what, std::uintmax_t max_bytes, Answer answer) {
  if (g_get_monotonic_time() > win.paste_until_) {
    answer(Response::failure("the clipboard is read only when the writer pastes", 403));
    return;
  }
  GtkClipboard* clipboard = clipboard_of(win);
  BoundedAnswer bounded = Bounded::start(std::move(answer));
  const bool held = selection_held(GTK_WIDGET(win.view()), win.paste_selection_);
  if (what == "types") {
    with_targets(clipboard, bounded, held, [bounded](std::vector<std::string> targets) {
      bounded->give(Response::json(nlohmann::json(offered_types(targets)).dump()));
    });
    return;
  }
  if (what == "text/plain") {
    with_targets(clipboard, bounded, held, [clipboard, bounded](std::vector<std::string>) {
      if (bounded->given()) return;
      bounded->answered();
      gtk_clipboard_request_text(
          clipboard,
          [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<BoundedAnswer> reply(static_cast<BoundedAnswer*>(data));
            if (!text) (*reply)->give(Response::failure("the clipboard no longer holds text/plain", 404));
            else (*reply)->give(Response{200, "text/plain; charset=utf-8", text});
          },
          new BoundedAnswer(bounded));
    });
    return;
  }
  if (what == "text/html" || what == "image/png" || what == "image/jpeg") {
    std::string type(what);
    with_targets(clipboard, bounded, held, [clipboard, type, max_bytes, bounded](std::vector<std::string> targets) {
      if (bounded->given()) return;
      bounded->answered();
      const auto target = target_for(type, targets);
      if (!target) {
        bounded->give(Response::failure("the clipboard holds no " + type, 404));
        return;
      }
      read_contents(Read{bounded, type, max_bytes, clipboard, *target});
    });
    return;
  }
  bounded->give(Response::failure("no such form of the clipboard", 404));
}

}  // namespace velnor::platform
