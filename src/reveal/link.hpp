// Opening a link of the manuscript in the desktop's default program. Only web,
// mail and telephone addresses are opened; the address reaches xdg-open as one
// argument of a vector, never through a shell.
#pragma once

#include <string_view>

#include "error/error.hpp"
#include "reveal/reveal.hpp"

namespace velnor::reveal {

// An address of the scheme http, https, mailto or tel (any case), without white
// space or control characters, at most 32 KiB; else BadRequest "the address <quoted>
// is not a link that can be opened".
Status check_link(std::string_view url);

// The program and arguments that open a checked address.
Argv open_link_call(std::string_view url);

// Checks the address and starts xdg-open on it; returns at once.
Status open_link(std::string_view url);

}  // namespace velnor::reveal
