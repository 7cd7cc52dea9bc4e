/*
 * Connects the import commands to the readers and to the store of unfinished imports. The two read
 * commands package their work as a ReadWork and share answer_read, which runs it on the blocking
 * pool and turns the source into JSON; the other handlers do their work within their own
 * coroutine. Failures travel back as the Error in the Result, and the folder and the handed-over
 * manuscripts come from the state in Services.
 */
#include "import/commands.hpp"

#include "data/data_dirs.hpp"
#include "files/utf8.hpp"
#include "import/pending.hpp"
#include "import/read.hpp"
#include "ipc/framings.hpp"
#include "library/pending.hpp"

namespace velnor {
namespace {

Error stopped(const std::string& why) { return Error::bad_request("the import stopped: " + why); }

using ReadWork = std::function<Result<import::ImportSource>()>;

// Callers pass `work` as a named value: g++ 12 destroys temporaries inside a
// co_await twice.
asio::awaitable<Result<Answer>> answer_read(Services& services, ReadWork work) {
  // Supplies the error to answer with when the pool reports a stop instead of a result.
  auto on_stop = [](const std::string& why) { return stopped(why); };
  auto read = co_await on_blocking_pool<import::ImportSource>(services, std::move(work), std::move(on_stop));
  if (!read) co_return std::move(read).error();
  co_return Answer::json(import::to_json(std::move(*read)));
}

// The file a path from the page names: a manuscript handed over whose own path is not
// UTF-8 reached the page under its text (bytes replaced), and is read at its real path.
std::filesystem::path path_from_page(const std::string& text, Services& services) {
  // The Pending state may be absent, and then the text itself is taken as the path, as it is when
  // no handed-over path matches.
  auto* pending = services.try_state<Pending>();
  if (auto handed = pending ? pending->handed_over(text) : std::nullopt) return *handed;
  return text;
}

// The path is looked up here, before the work is queued, and captured by value, so the job on the
// pool touches neither Services nor the call.
asio::awaitable<Result<Answer>> import_read_body(const Call& call, Services& services) {
  ReadWork work = [path = path_from_page(arg_text(call, "path"), services)] { return import::read_file(path); };
  co_return co_await answer_read(services, std::move(work));
}

// The lambda copies the small struct, not the file's contents.
asio::awaitable<Result<Answer>> import_read_bytes_body(const Call& call, Services& services) {
  auto file = ipc::unframe_file(call);
  if (!file) co_return std::move(file).error();
  // The parts borrow the call's body, which lives until the answer is sent.
  ReadWork work = [body = *file] { return import::read_named(body.bytes, body.name); };
  co_return co_await answer_read(services, std::move(work));
}

// A path may hold any bytes but JSON strings must be UTF-8, so each goes out in its lossy form.
// path_from_page leads such a text back to the real path when the page sends it to import_read.
asio::awaitable<Result<Answer>> import_take_opened_body(const Call&, Services& services) {
  Json paths = Json::array();
  for (const auto& path : services.state<Pending>().take_manuscripts()) paths.push_back(files::lossy_utf8(path.string()));
  co_return Answer::json(std::move(paths));
}

const std::filesystem::path& pending_dir(Services& services) { return services.state<DataDirs>().pending_imports_dir; }

// The body is passed on whole, length prefixes included; save splits and checks it. A call that is
// not raw is refused first.
asio::awaitable<Result<Answer>> import_pending_save_body(const Call& call, Services& services) {
  if (!call.raw) co_return Error::bad_request("expected raw bytes");
  Status saved = import::pending::save(pending_dir(services), call.body, import::pending::kLimits);
  if (!saved) co_return std::move(saved).error();
  co_return Answer::none();
}

// Answers with the stored bytes as they are, in the layout that import_pending_save received.
asio::awaitable<Result<Answer>> import_pending_load_body(const Call& call, Services& services) {
  auto body = import::pending::load(pending_dir(services), arg_text(call, "id"));
  if (!body) co_return std::move(body).error();
  co_return Answer::bytes(std::move(*body));
}

// Metas that cannot be read are missing from the answer instead of failing it, and the order is
// that of the directory, which is unspecified.
asio::awaitable<Result<Answer>> import_pending_list_body(const Call&, Services& services) {
  OrderedJson metas = OrderedJson::array();
  for (auto& meta : import::pending::list(pending_dir(services), import::pending::kLimits)) metas.push_back(std::move(meta));
  co_return Answer::json(std::move(metas));
}

// Dropping an import that is already gone succeeds, so a repeated call does no harm.
asio::awaitable<Result<Answer>> import_pending_drop_body(const Call& call, Services& services) {
  Status dropped = import::pending::drop_import(pending_dir(services), arg_text(call, "id"));
  if (!dropped) co_return std::move(dropped).error();
  co_return Answer::none();
}

}  // namespace

// The argument names declared here have to match those the handlers ask arg_text for. The two
// commands that take a raw body declare none.
void register_import_commands(CommandTable& table) {
  table.add({"import_read", {{"path", ArgType::Text}}, import_read_body});
  table.add({"import_read_bytes", {}, import_read_bytes_body});
  table.add({"import_take_opened", {}, import_take_opened_body});
  table.add({"import_pending_save", {}, import_pending_save_body});
  table.add({"import_pending_load", {{"id", ArgType::Text}}, import_pending_load_body});
  table.add({"import_pending_list", {}, import_pending_list_body});
  table.add({"import_pending_drop", {{"id", ArgType::Text}}, import_pending_drop_body});
}

}  // namespace velnor
