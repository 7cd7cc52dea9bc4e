// The forms of the desktop's clipboard that the page is given at a paste: the web view
// hands the page a cleaned HTML (a word processor's list styles dropped) and nothing at
// all for a picture or for text offered under the X names only. Internal to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::platform {

// The types the page may ask for, in this order, from the targets a clipboard offers:
// "text/html", "text/plain" (any of the text targets: UTF8_STRING, STRING, TEXT,
// COMPOUND_TEXT, text/plain with or without a charset), "image/png", "image/jpeg".
std::vector<std::string> offered_types(const std::vector<std::string>& targets);

// The clipboard's target to read for "text/html", "image/png" or "image/jpeg" (also
// offered as "image/jpg"), or nullopt when it offers none. Plain text is read through the
// toolkit's own conversion of every text target instead.
std::optional<std::string> target_for(std::string_view type, const std::vector<std::string>& targets);

// HTML bytes as a program wrote them, as UTF-8: UTF-16 with a byte-order mark (some
// browsers write it) is converted, a UTF-8 mark and NUL characters dropped, and any
// byte that is not UTF-8 replaced, so the page always gets text.
std::string html_as_utf8(std::string_view bytes);

}  // namespace velnor::platform
