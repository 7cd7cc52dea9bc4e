// Release versions: a core of dot-separated numbers, an optional pre-release after a
// hyphen, build data after a plus ignored. The page compares versions by the same rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velnor::update {

// True when version `a` comes after version `b`.
bool is_newer_version(std::string_view a, std::string_view b);

// The version a package is signed as: the one "version:<version>" field of the trusted
// comment of its signature (fields apart by tabs or spaces, as `minisign -S -t` writes
// them). Nothing when the comment names no version, or more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace velnor::update
