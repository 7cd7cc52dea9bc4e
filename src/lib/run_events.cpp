#include "lib/run_events.hpp"

#include "lib/file_url.hpp"

namespace velnor {

void handle_open_documents(Services& services, const std::vector<std::string>& uris) {
  bool book = false;
  bool manuscript = false;
  for (const auto& uri : uris) {
    auto path = file_url_to_path(uri);
    if (!path) continue;
    // The queues of handed-over files arrive with the library; until then a handed-over
    // file has nowhere to go and is skipped.
    (void)book;
    (void)manuscript;
  }
  Shell* shell = services.shell();
  if (!shell) return;
  if (book) shell->emit("library://opened", Json(nullptr));
  if (manuscript) shell->emit("import://opened", Json(nullptr));
}

}  // namespace velnor
