// Copying a remote picture or video into a book: the writer asked for it with the
// block's button. Only web addresses are fetched, without cookies or credentials,
// with redirections kept to the web, at most what a book entry can hold, and never a
// page, a script or data instead of a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace velnor::media {

inline constexpr std::uint64_t kMaxFetched = 256ull << 20;

struct FetchLimits {
  std::uint64_t max_bytes = kMaxFetched;
  long timeout_seconds = 60;
};

// An http or https address without white space or control characters; else BadRequest
// "the address <quoted> is not a web address".
Status check_web_address(std::string_view url);

// Whether a content type names something other than a file to keep (a page, text, data).
bool refused_type(std::string_view content_type);

// The body of the answer; BadRequest "the file at <quoted> could not be fetched: <why>".
Result<std::string> fetch(std::string_view url, const FetchLimits& limits = {});

}  // namespace velnor::media
