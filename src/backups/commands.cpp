#include "backups/commands.hpp"

#include "backups/backups.hpp"
#include "data/data_dirs.hpp"
#include "library/library_state.hpp"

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

}  // namespace

void register_backups_commands(CommandTable& table) {
  table.add({"book_keep_before_format",
             {{"id", ArgType::Text}, {"schema", ArgType::U32}},
             book_keep_before_format_body});
}

}  // namespace velnor
