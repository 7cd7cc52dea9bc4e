// Loaded into each web process: on the shell's message kPageMemoryMessage it runs a full
// collection of the page's script heap at once and answers when it is done. The page's
// engine collects an idle page only when it allocates again or passes WebKit's
// memory-pressure level, so what a closed dialog left would otherwise stay.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "platform/page_memory/page_memory_message.hpp"

// The engine's synchronous full collection: exported, declared only in its private headers.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), velnor::platform::kPageMemoryMessage) != 0) {
    return FALSE;
  }
  // The frame and its script context have no newer way in: the page's heap is the one
  // heap of the web process's script engine, reached from any of its contexts.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) JSSynchronousGarbageCollectForDebugging(context);
  // The answer names whether a page was there to collect.
  webkit_user_message_send_reply(
      message, webkit_user_message_new(context ? velnor::platform::kPageMemoryCollected
                                               : velnor::platform::kPageMemoryNoPage,
                                       nullptr));
  return TRUE;
}

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page), nullptr);
}
