// The release description the update service serves (at most 64 KiB of JSON):
// {version, notes, date, linux: {url, signature}}.
#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"

namespace velnor::update {

inline constexpr std::size_t kMaxDescriptionBytes = 64 * 1024;

struct Release {
  std::string version;
  std::string notes;  // empty when the description has none
  std::string date;   // empty when the description has none
  std::string url;
  std::string signature;
};

Result<Release> parse_description(std::string_view text);

}  // namespace velnor::update
