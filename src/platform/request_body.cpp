/*
 * Drains a GIO stream into a string, up to 64 KiB at a time, and drops the reference it was given
 * on success and failure alike.
 */
#include "platform/request_body.hpp"

namespace velnor::platform {

std::optional<std::string> take_request_body(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buffer[64 * 1024];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      if (error) g_error_free(error);
      g_object_unref(stream);
      return std::nullopt;
    }
    // A short read is not the end; only 0 is.
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return out;
}

}  // namespace velnor::platform
