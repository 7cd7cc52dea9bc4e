/*
 * Registers the identity commands in a CommandTable. Each command pairs its argument list with an
 * operation on the identity file; identity_body wraps that operation in a coroutine that takes the
 * path from DataDirs, runs it under the mutex of IdentityState and answers with the resulting
 * identity as JSON, or with the error.
 */
#include "identity/commands.hpp"

#include <mutex>

#include "data/data_dirs.hpp"
#include "identity/identity.hpp"
#include "identity/identity_format.hpp"
#include "identity/identity_state.hpp"

namespace velnor {

namespace {

using Operation = std::function<Result<Identity>(const std::filesystem::path&, const Call&)>;

// Each body holds the identity lock for its whole read, change and write.
Body identity_body(Operation operation) {
  return [operation = std::move(operation)](const Call& call,
                                            Services& services) -> asio::awaitable<Result<Answer>> {
    auto& state = services.state<IdentityState>();
    const auto& dirs = services.state<DataDirs>();
    // The inner lambda confines the lock to the operation, so it is released before the coroutine
    // returns. Without it, two calls could read the same record and the later write would undo the
    // earlier change.
    Result<Identity> identity = [&] {
      std::lock_guard lock(state.mutex);
      return operation(dirs.identity_file, call);
    }();
    if (!identity) co_return std::move(identity).error();
    co_return Answer::json(identity_json(*identity));
  };
}

void add(CommandTable& table, std::string name, std::vector<ArgSpec> args, Operation operation) {
  table.add({std::move(name), std::move(args), identity_body(std::move(operation))});
}

// A change that takes the `id` argument alone.
void add_by_id(CommandTable& table, std::string name,
               Result<Identity> (*change)(const std::filesystem::path&, std::string_view)) {
  add(table, std::move(name), {{"id", ArgType::Text}},
      [change](const std::filesystem::path& path, const Call& call) { return change(path, arg_text(call, "id")); });
}

}  // namespace

void register_identity_commands(CommandTable& table) {
  // Goes through the same locked body as the changes, because load_or_create may create or repair
  // the file.
  add(table, "identity_get", {},
      [](const std::filesystem::path& path, const Call&) { return load_or_create(path); });
  add_by_id(table, "identity_add_mine", add_mine);
  add_by_id(table, "identity_remove_mine", remove_mine);
  add_by_id(table, "identity_refuse", refuse);
  add_by_id(table, "identity_unrefuse", unrefuse);
  add(table, "identity_set_name", {{"id", ArgType::Text}, {"name", ArgType::Text}},
      [](const std::filesystem::path& path, const Call& call) {
        return set_name(path, arg_text(call, "id"), arg_text(call, "name"));
      });
}

}  // namespace velnor
