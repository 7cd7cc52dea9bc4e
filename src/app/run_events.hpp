// The application's run events as the core sees them: the exit, and files the system
// hands over while the application runs.
#pragma once

#include <string>
#include <vector>

#include "lib/command.hpp"

namespace velnor {

struct RunEvent {
  enum class Kind { Exit, OpenDocuments };
  Kind kind = Kind::Exit;
  std::vector<std::string> urls;  // OpenDocuments: the URLs, in order

  static RunEvent exit() { return RunEvent{Kind::Exit, {}}; }
  static RunEvent open_documents(std::vector<std::string> urls) {
    return RunEvent{Kind::OpenDocuments, std::move(urls)};
  }
};

// Every run event, on the UI thread: at the exit the assistant server is stopped to
// completion first (blocking), then the event goes to handle_run_event.
void run_event_callback(Services& services, const RunEvent& event);

// Only the open-documents event does anything: each local file URL is queued; then
// library://opened once if a book was queued, and import://opened once if a manuscript was.
void handle_run_event(Services& services, const RunEvent& event);

}  // namespace velnor
