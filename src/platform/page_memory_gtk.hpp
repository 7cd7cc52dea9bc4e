// Collecting the page's script heap when the page asks: an extension of ours loaded into
// every web process runs a full collection on the shell's message. The extension travels
// inside the executable and is written, once per build, to the user's runtime folder.
// Internal to the host.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace velnor::platform {

// Has `context`'s web processes load the extension; call before the first web view.
// When it cannot be written, says so on standard error, and every collection asked for
// later answers why.
void install_page_memory_extension(WebKitWebContext* context, const std::string& identifier);

// Has `view`'s page collect its script heap at once; `done` runs once on the UI thread,
// with nothing once the collection has run, else why it did not.
void collect_page_garbage(WebKitWebView* view, std::function<void(std::optional<std::string>)> done);

}  // namespace velnor::platform
