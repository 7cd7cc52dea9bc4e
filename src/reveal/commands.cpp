#include "reveal/commands.hpp"

#include "reveal/link.hpp"

namespace velnor {

namespace {

// `url`: the address; the scheme is checked here again, whatever the page checked.
asio::awaitable<Result<Answer>> link_open_body(const Call& call, Services&) {
  Status opened = reveal::open_link(arg_text(call, "url"));
  if (!opened) co_return std::move(opened).error();
  co_return Answer::none();
}

}  // namespace

void register_reveal_commands(CommandTable& table) {
  table.add({"link_open", {{"url", ArgType::Text}}, link_open_body});
}

}  // namespace velnor
