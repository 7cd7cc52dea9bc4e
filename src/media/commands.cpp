#include "media/commands.hpp"

#include "media/fetch.hpp"

namespace velnor {

namespace {

// `url`: a web address; the answer is the file's bytes. Waits on the network: on the
// blocking pool.
asio::awaitable<Result<Answer>> media_fetch_body(const Call& call, Services& services) {
  // The work and its fallback are named before the wait: GCC 12 frees temporaries of a
  // co_await expression twice.
  auto work = [url = arg_text(call, "url")] { return media::fetch(url); };
  auto stopped = [](const std::string& why) { return Error::bad_request("the fetch stopped: " + why); };
  auto bytes = co_await on_blocking_pool<std::string>(services, std::move(work), std::move(stopped));
  if (!bytes) co_return std::move(bytes).error();
  co_return Answer::bytes(std::move(bytes).value());
}

}  // namespace

void register_media_commands(CommandTable& table) {
  table.add({"media_fetch", {{"url", ArgType::Text}}, media_fetch_body});
}

}  // namespace velnor
