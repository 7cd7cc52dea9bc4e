/*
 * Connects the page's crash-journal commands to the journal functions. Each handler takes the
 * journal folder from the shared DataDirs, makes one journal call and passes its error on or
 * answers. Checking ids and locking each book are left to the journal functions.
 */
#include "journal/commands.hpp"

#include "data/data_dirs.hpp"
#include "files/utf8.hpp"
#include "ipc/framings.hpp"
#include "journal/journal.hpp"

namespace velnor {

namespace {

// A header value the page could have sent: visible ASCII or tab only.
bool plain_header(const std::string& value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    // Refuses DEL (127) and every byte of a non-ASCII character. An empty value passes.
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

// The whole raw body is the update, so the book's id has to travel in a header.
asio::awaitable<Result<Answer>> journal_append_body(const Call& call, Services& services) {
  const std::string* id = call.header("book-id");
  if (!id || !plain_header(*id)) co_return Error::bad_request("missing header book-id");
  if (!call.raw) co_return Error::bad_request("expected raw bytes");
  const auto& dirs = services.state<DataDirs>();
  Status appended = journal::append(dirs.journal_dir, *id, call.body);
  if (!appended) co_return std::move(appended).error();
  co_return Answer::none();
}

asio::awaitable<Result<Answer>> journal_read_body(const Call& call, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  auto read = journal::read(dirs.journal_dir, arg_text(call, "id"));
  if (!read) co_return std::move(read).error();
  // The framed answer carries this name as UTF-8, which a file name need not be.
  const std::string kept = read->kept ? files::lossy_utf8(read->kept->filename().string()) : std::string();
  co_return Answer::bytes(ipc::frame_records(read->records, kept));
}

asio::awaitable<Result<Answer>> journal_trim_body(const Call& call, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  // Drops the oldest `count` records: of 5, a count of 2 leaves the last 3, and 5 or more removes
  // the file.
  Status trimmed = journal::trim(dirs.journal_dir, arg_text(call, "id"), arg_u64(call, "count"));
  if (!trimmed) co_return std::move(trimmed).error();
  co_return Answer::none();
}

asio::awaitable<Result<Answer>> journal_keep_aside_body(const Call& call, Services& services) {
  const auto& dirs = services.state<DataDirs>();
  auto kept = journal::keep_aside(dirs.journal_dir, arg_text(call, "id"));
  if (!kept) co_return std::move(kept).error();
  // The copy's path is dropped; the page learns only that it was made.
  co_return Answer::none();
}

}  // namespace

// The argument names must match those the handlers ask for.
void register_journal_commands(CommandTable& table) {
  table.add({"journal_append", {}, journal_append_body});
  table.add({"journal_read", {{"id", ArgType::Text}}, journal_read_body});
  table.add({"journal_trim", {{"id", ArgType::Text}, {"count", ArgType::U64}}, journal_trim_body});
  table.add({"journal_keep_aside", {{"id", ArgType::Text}}, journal_keep_aside_body});
}

}  // namespace velnor
