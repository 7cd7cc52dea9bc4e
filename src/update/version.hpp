// Release versions: a core of dot-separated numbers, an optional pre-release after a
// hyphen, build data after a plus ignored. The page compares versions by the same rule.
#pragma once

#include <string_view>

namespace velnor::update {

// True when version `a` comes after version `b`.
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace velnor::update
