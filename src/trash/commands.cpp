/*
 * Joins the four trash commands to the functions of trash.hpp: each body fetches the shared state
 * from Services, calls one trash operation and turns its result into an Answer or an error. The
 * bodies that trash and restore a book lock the library around the operation.
 */
#include "trash/commands.hpp"

#include "backups/clock.hpp"
#include "data/data_dirs.hpp"
#include "library/library_state.hpp"
#include "trash/trash.hpp"

namespace velnor {

namespace {

asio::awaitable<Result<Answer>> book_trash_body(const Call& call, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  // The guard lives until the coroutine ends; there is no co_await in between, so the lock is not
  // held across a suspension.
  auto library = services.state<LibraryState>().lock();
  Status trashed = trash::trash_book(*library, dirs, arg_text(call, "id"), system_seconds());
  if (!trashed) co_return std::move(trashed).error();
  co_return Answer::none();
}

asio::awaitable<Result<Answer>> trash_list_body(const Call&, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  OrderedJson out = OrderedJson::array();
  for (const auto& entry : trash::list(dirs, system_seconds())) {
    out.push_back(trash::trash_entry_to_json(entry));
  }
  co_return Answer::json(std::move(out));
}

asio::awaitable<Result<Answer>> trash_restore_body(const Call& call, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  // The lambda bounds the lock: it is released once restore returns, before the entry is turned
  // into JSON.
  Result<Entry> restored = [&] {
    auto library = services.state<LibraryState>().lock();
    return trash::restore(*library, dirs, arg_text(call, "id"));
  }();
  if (!restored) co_return std::move(restored).error();
  auto json = entry_to_json(*restored);
  if (!json) co_return std::move(json).error();
  co_return Answer::json(std::move(*json));
}

asio::awaitable<Result<Answer>> trash_empty_body(const Call&, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  // Passes the LibraryState itself, not a locked library as the calls above do.
  auto purged = trash::empty(dirs, services.state<LibraryState>());
  if (!purged) co_return std::move(purged).error();
  co_return Answer::none();
}

}  // namespace

// Each argument name here must match the one its body gives to arg_text.
void register_trash_commands(CommandTable& table) {
  table.add({"book_trash", {{"id", ArgType::Text}}, book_trash_body});
  table.add({"trash_list", {}, trash_list_body});
  table.add({"trash_restore", {{"id", ArgType::Text}}, trash_restore_body});
  table.add({"trash_empty", {}, trash_empty_body});
}

}  // namespace velnor
