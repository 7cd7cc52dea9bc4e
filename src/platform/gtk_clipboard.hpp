// The desktop's clipboard served to the window's own page at a paste: the web view hands
// the page a cleaned HTML, or nothing for a picture or for text offered under the X names
// only, so the page reads what the other program wrote from /clipboard/types and
// /clipboard/<type>. Only after a paste key in the window. Every read is answered within
// a bound, whatever the program that holds the clipboard does. Internal to the host.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "platform/platform.hpp"

namespace velnor::platform {

class GtkWin;

inline constexpr std::string_view kClipboardPrefix = "/clipboard/";
// How long after a paste key the page may read the clipboard.
inline constexpr gint64 kPasteReadUs = 10'000'000;

// The event that tells the page to paste what the shell reads (see `note_view_key`).
inline constexpr std::string_view kShellPasteEvent = "velnor://paste";
// A read of the clipboard is answered within this long when the program that holds it
// does not name its targets (hung, stopped): the toolkit alone would keep the paste
// waiting half a minute a read. A program that answered is given longer to transfer a
// form's bytes (50 MB of text take seconds), and a silent one that long at most.
inline constexpr guint kReadBoundMs = 2000;
inline constexpr guint kTransferBoundMs = 30'000;

// A key pressed in the window's view: a paste key (Ctrl+V, Ctrl+Shift+V, Shift+Insert)
// lets the page read the clipboard for a moment; a press of the pointer ends that. When
// another program holds the clipboard the paste is the shell's: the view must not see the
// key (its own read of the clipboard holds the page's thread until that program answers,
// however long), and the page is told by `kShellPasteEvent` to paste what the shell reads.
// Answers whether the key is kept from the view.
bool note_view_key(GtkWin& win, const GdkEventKey* event);
// A press of the pointer in the view ends a paste key's moment. A middle press pastes the
// primary selection, as everywhere on X: when another program holds it, the paste is the
// shell's as after a paste key, `kShellPasteEvent` carrying the point ({x, y} in the
// view), and the view sees neither the press nor its release. Answers whether the event
// is kept from the view.
bool note_view_press(GtkWin& win, const GdkEventButton* event);
bool note_view_release(GtkWin& win, const GdkEventButton* event);

// Answers `what` (the path after the prefix): "types", the JSON list of the types the
// clipboard offers now; "text/html", "text/plain", "image/png" or "image/jpeg", that
// form's bytes. Answered later, on the UI thread, through `answer`.
void serve_clipboard(GtkWin& win, std::string_view what, std::uintmax_t max_bytes,
                     std::function<void(Response)> answer);

}  // namespace velnor::platform
