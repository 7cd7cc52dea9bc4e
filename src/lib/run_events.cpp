/*
 * Passes documents opened by the system to the shared Pending queue, then signals the page with
 * events that carry no paths, only null.
 */
#include "lib/run_events.hpp"

#include "lib/file_url.hpp"
#include "library/pending.hpp"

namespace velnor {

void handle_open_documents(Services& services, const std::vector<std::string>& uris) {
  auto* pending = services.try_state<Pending>();
  if (!pending) return;  // setup has not run: nothing can be queued yet
  bool book = false;
  bool manuscript = false;
  for (const auto& uri : uris) {
    auto path = file_url_to_path(uri);
    if (!path) continue;
    int kind = pending->push(*path);
    // Flags gather the kinds over the whole loop, so three books give one event, sent after the
    // last push.
    book = book || kind == Pending::QueuedBook;
    manuscript = manuscript || kind == Pending::QueuedManuscript;
  }
  Shell* shell = services.shell();
  if (!shell) return;
  if (book) shell->emit("library://opened", Json(nullptr));
  if (manuscript) shell->emit("import://opened", Json(nullptr));
}

}  // namespace velnor
