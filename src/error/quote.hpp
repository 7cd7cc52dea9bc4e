// Names and ids inside messages: double quotes, with quotes, backslashes and
// unprintable characters escaped, so a hostile name cannot forge a message line.
#pragma once

#include <string>
#include <string_view>

namespace velnor {

std::string quoted(std::string_view text);

}  // namespace velnor
