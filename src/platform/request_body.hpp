// The body of a page's request, read whole from the stream WebKit hands over. The
// stream is ours (WebKit gives it with full ownership): reading it also releases it,
// so no body outlives its call.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace velnor::platform {

// The whole body, then the stream released (a null stream is an empty body); nullopt
// when it cannot be read, so that a partial body never reaches a command.
std::optional<std::string> take_request_body(GInputStream* stream);

}  // namespace velnor::platform
