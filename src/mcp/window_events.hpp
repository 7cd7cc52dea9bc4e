// The application's side of the forwarding seam: requests and client names go to the
// page of the window `main` only, as the events `mcp://request` and `mcp://client`.
#pragma once

#include "lib/command.hpp"
#include "mcp/requests.hpp"

namespace velnor {

class WindowEvents final : public Webview {
 public:
  // `shell` outlives the running server; null means there is no window at all.
  explicit WindowEvents(Shell* shell) : shell_(shell) {}

  std::optional<std::string> request(const RequestEvent& event) override;
  void client(const std::string& name) override;

 private:
  Shell* shell_;
};

}  // namespace velnor
