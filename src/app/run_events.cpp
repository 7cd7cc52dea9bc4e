#include "app/run_events.hpp"

#include "app/file_url.hpp"
#include "library/pending.hpp"
#include "mcp/mcp_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace velnor {

void run_event_callback(Services& services, const RunEvent& event) {
  if (event.kind == RunEvent::Kind::Exit) {
    if (auto* mcp = services.try_state<McpState>()) {
      // Blocks the UI thread until the server (if any) has ended and mcp.json is gone.
      asio::co_spawn(services.executor(), mcp->stop(), asio::use_future).get();
    }
  }
  handle_run_event(services, event);
}

void handle_run_event(Services& services, const RunEvent& event) {
  if (event.kind != RunEvent::Kind::OpenDocuments) return;
  const auto& uris = event.urls;
  auto* pending = services.try_state<Pending>();
  if (!pending) return;  // setup has not run: nothing can be queued yet
  bool book = false;
  bool manuscript = false;
  for (const auto& uri : uris) {
    auto path = file_url_to_path(uri);
    if (!path) continue;
    int kind = pending->push(*path);
    book = book || kind == Pending::QueuedBook;
    manuscript = manuscript || kind == Pending::QueuedManuscript;
  }
  Shell* shell = services.shell();
  if (!shell) return;
  if (book) shell->emit("library://opened", Json(nullptr));
  if (manuscript) shell->emit("import://opened", Json(nullptr));
}

}  // namespace velnor
