#include "backups/commands.hpp"

#include "backups/backups.hpp"
#include "data/data_dirs.hpp"
#include "library/library_state.hpp"
#include "reveal/reveal.hpp"

namespace velnor {

namespace {

asio::awaitable<Result<Answer>> book_keep_before_format_body(const Call& call, Services& services) {
  const std::string& id = arg_text(call, "id");
  // The copy is made with the library released; only the path is looked up under it.
  auto path = services.state<LibraryState>().lock()->path_of(id);
  if (!path) co_return std::move(path).error();
  const auto& dirs = services.state<DataDirs>();
  Status kept = backups::keep_before_format(dirs.backups_dir, id, arg_u32(call, "schema"), *path);
  if (!kept) co_return std::move(kept).error();
  co_return Answer::none();
}

// Any valid id gets a folder, empty when the book never had a backup; the library is
// not consulted. Showing waits for the file manager's answer, on the blocking pool.
asio::awaitable<Result<Answer>> book_reveal_backups_body(const Call& call, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  auto folder = backups::reveal_folder(dirs.backups_dir, arg_text(call, "id"), [](const std::filesystem::path&) {});
  if (!folder) co_return std::move(folder).error();
  auto work = [folder = std::move(folder).value()]() -> Result<Answer> {
    Status shown = reveal::open_folder_checked(folder);
    if (!shown) return std::move(shown).error();
    return Answer::none();
  };
  auto on_stop = [](const std::string& why) { return Error::io("the file manager could not be asked: " + why); };
  // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
  auto answer = co_await on_blocking_pool<Answer>(services, std::move(work), std::move(on_stop));
  co_return answer;
}

}  // namespace

void register_backups_commands(CommandTable& table) {
  table.add({"book_keep_before_format",
             {{"id", ArgType::Text}, {"schema", ArgType::U32}},
             book_keep_before_format_body});
  table.add({"book_reveal_backups", {{"id", ArgType::Text}}, book_reveal_backups_body});
}

}  // namespace velnor
