/*
 * Passes both events to the shell for one window; without a shell, a request returns failure text
 * at once and a client name is dropped.
 */
#include "mcp/window_events.hpp"

namespace velnor {

namespace {
constexpr const char* kWindow = "main";
}

std::optional<std::string> WindowEvents::request(const RequestEvent& event) {
  if (!shell_) return std::string("there is no window to ask");
  return shell_->emit("mcp://request", event.to_json(), kWindow);
}

void WindowEvents::client(const std::string& name) {
  if (!shell_) return;
  OrderedJson payload;
  payload["client"] = name;
  (void)shell_->emit("mcp://client", payload, kWindow);
}

}  // namespace velnor
