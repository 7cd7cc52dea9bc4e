#include "library/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "backups/backups.hpp"
#include "data/data_dirs.hpp"
#include "files/utf8.hpp"
#include "ipc/body_parts.hpp"
#include "ipc/framings.hpp"
#include "library/library_state.hpp"
#include "library/pending.hpp"
#include "reveal/reveal.hpp"

namespace velnor {

namespace fs = std::filesystem;

namespace {

using Reply = asio::awaitable<Result<Answer>>;

Result<Answer> entry_answer(const Result<Entry>& entry) {
  if (!entry) return entry.error();
  auto j = entry_to_json(*entry);
  if (!j) return std::move(j).error();
  return Answer::json(std::move(j).value());
}

Result<Answer> entries_answer(const std::vector<Entry>& entries) {
  auto j = entries_to_json(entries);
  if (!j) return std::move(j).error();
  return Answer::json(std::move(j).value());
}

Reply library_list(const Call&, Services& services) {
  std::vector<Entry> entries;
  {
    auto library = services.state<LibraryState>().lock();
    Status refreshed = library->refresh();
    if (!refreshed) co_return std::move(refreshed).error();
    entries = library->entries();
  }
  co_return entries_answer(entries);
}

Reply library_folder(const Call&, Services& services) {
  fs::path root = services.state<LibraryState>().lock()->root();
  co_return Answer::json(Json(files::lossy_utf8(root.string())));
}

// Showing waits for the file manager's answer: on the blocking pool, the library released.
asio::awaitable<Result<Answer>> shown(Services& services, std::function<Status()> reveal) {
  auto work = [reveal = std::move(reveal)]() -> Result<Answer> {
    Status done = reveal();
    if (!done) return std::move(done).error();
    return Answer::none();
  };
  auto on_stop = [](const std::string& why) { return Error::io("the file manager could not be asked: " + why); };
  // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
  auto answer = co_await on_blocking_pool<Answer>(services, std::move(work), std::move(on_stop));
  co_return answer;
}

Reply library_reveal(const Call&, Services& services) {
  fs::path root = services.state<LibraryState>().lock()->root();
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) co_return Error::io(ec);
  std::function<Status()> show_it = [root] { return reveal::open_folder_checked(root); };
  auto answer = co_await shown(services, std::move(show_it));
  co_return answer;
}

Reply library_take_opened(const Call&, Services& services) {
  std::vector<Entry> added;
  std::optional<Error> first_failure;
  {
    auto library = services.state<LibraryState>().lock();
    // Lock order: the library, then the queue.
    std::vector<fs::path> paths = services.state<Pending>().take_books();
    for (const auto& path : paths) {
      auto entry = library->open_external(path);
      if (entry) {
        added.push_back(std::move(entry).value());
      } else if (!first_failure) {
        first_failure = std::move(entry).error();
      }
    }
  }
  if (added.empty() && first_failure) co_return std::move(*first_failure);
  co_return entries_answer(added);
}

Reply book_create(const Call& call, Services& services) {
  auto body = ipc::unframe_book(call);
  if (!body) co_return std::move(body).error();
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(library->create(body->manifest, body->snapshot));
}

Reply book_save(const Call& call, Services& services) {
  auto body = ipc::unframe_book(call);
  if (!body) co_return std::move(body).error();
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(library->save_with(body->manifest, body->snapshot, {}));
}

std::vector<archive::NamedBytes> named_entries(const ipc::SaveBody& body) {
  std::vector<archive::NamedBytes> extras;
  extras.reserve(body.entries.size());
  for (const auto& [name, bytes] : body.entries) {
    extras.push_back(archive::NamedBytes{std::string(name), std::string(bytes)});
  }
  return extras;
}

// A new book written with its first entries (the index of its manuscript), in one write.
Reply book_create_with_entries(const Call& call, Services& services) {
  auto body = ipc::unframe_save(call);
  if (!body) co_return std::move(body).error();
  auto extras = named_entries(*body);
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(library->create(body->manifest, body->snapshot, extras));
}

Reply book_save_with_entries(const Call& call, Services& services) {
  auto body = ipc::unframe_save(call);
  if (!body) co_return std::move(body).error();
  auto extras = named_entries(*body);
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(library->save_with(body->manifest, body->snapshot, extras));
}

// One part of a save's body (its framing as book_save_with_entries'), for a page that
// sends a long book's body in parts: the page's engine copies each request's body in one
// go on the page's thread. The book is written only when the last part has come, the
// body whole and in order; until then the file stays as last saved.
Reply book_save_part(const Call& call, Services& services) {
  if (!call.raw) co_return Error::bad_request("expected raw bytes");
  auto part = ipc::read_part_header(call, "book-id");
  if (!part) co_return std::move(part).error();
  auto whole = services.state<ipc::BodyParts>().add(*part, call.body);
  if (!whole) co_return std::move(whole).error();
  if (!*whole) co_return Answer::none();
  const std::string bytes = std::move(**whole);
  auto body = ipc::unframe_save(bytes);
  if (!body) co_return std::move(body).error();
  if (body->manifest.id != part->owner) {
    co_return Error::bad_request("the parts sent for book " + part->owner + " hold the manifest of book " + body->manifest.id);
  }
  auto extras = named_entries(*body);
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(library->save_with(body->manifest, body->snapshot, extras));
}

bool lower_hex_digest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The index of a book's manuscript, written by a page that opened the book without a
// valid one and has read its whole tree since: the raw body, for the snapshot named by
// the header snapshot-sha256. Answers whether it was written (see Library::write_index).
Reply book_index_write(const Call& call, Services& services) {
  const std::string* id = call.header("book-id");
  if (!id || id->empty()) co_return Error::bad_request("missing header book-id");
  const std::string* digest = call.header("snapshot-sha256");
  if (!digest || !lower_hex_digest(*digest)) co_return Error::bad_request("missing header snapshot-sha256");
  auto index = call.raw_body();
  if (!index) co_return std::move(index).error();
  auto library = services.state<LibraryState>().lock();
  auto written = library->write_index(*id, *digest, *index);
  if (!written) co_return std::move(written).error();
  co_return Answer::json(Json(*written));
}

struct ReadBook {
  fs::path path;
  std::string snapshot;
};

// The book's snapshot, read with the library held; a too-new book is refused.
Result<ReadBook> read_book(const std::string& id, Services& services) {
  auto library = services.state<LibraryState>().lock();
  auto found = library->path_of(id);
  if (!found) return std::move(found).error();
  auto book = library->open_book(id);
  if (!book) return std::move(book).error();
  return ReadBook{std::move(found).value(), std::move(book->bytes)};
}

Reply book_open(const Call& call, Services& services) {
  const std::string& id = arg_text(call, "id");
  auto read = read_book(id, services);
  if (!read) co_return std::move(read).error();
  // The copy is made with the library released: a large book must not hold up
  // every other command while it is copied.
  backups::keep_at_opening(services.state<DataDirs>().backups_dir, id, read->path);
  co_return Answer::bytes(std::move(read->snapshot));
}

// The same snapshot for a reading that opens nothing for writing (an assistant's):
// no backup copy, so repeated reads never push the real copies out of the rotation.
Reply book_read(const Call& call, Services& services) {
  auto read = read_book(arg_text(call, "id"), services);
  if (!read) co_return std::move(read).error();
  co_return Answer::bytes(std::move(read->snapshot));
}

Reply book_reveal(const Call& call, Services& services) {
  auto path = services.state<LibraryState>().lock()->path_of(arg_text(call, "id"));
  if (!path) co_return std::move(path).error();
  std::function<Status()> show_it = [file = std::move(path).value()] { return reveal::show_checked(file); };
  auto answer = co_await shown(services, std::move(show_it));
  co_return answer;
}

Reply book_rename(const Call& call, Services& services) {
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(library->rename(arg_text(call, "id"), arg_text(call, "title")));
}

Reply book_duplicate(const Call& call, Services& services) {
  auto library = services.state<LibraryState>().lock();
  co_return entry_answer(
      library->duplicate(arg_text(call, "id"), arg_text(call, "title"), arg_text(call, "now")));
}

// The writing journals, or with `kind` "assets" the files placed in the book.
Reply book_entry_names(const Call& call, Services& services) {
  auto kind = archive::EntryKind::Journals;
  if (auto word = arg_optional_text(call, "kind")) {
    auto read = archive::entry_kind(*word);
    if (!read) co_return std::move(read).error();
    kind = *read;
  }
  auto library = services.state<LibraryState>().lock();
  auto names = library->entry_names(arg_text(call, "id"), kind);
  if (!names) co_return std::move(names).error();
  co_return Answer::json(Json(*names));
}

Reply book_entry_read(const Call& call, Services& services) {
  auto library = services.state<LibraryState>().lock();
  auto bytes = library->read_entry(arg_text(call, "id"), arg_text(call, "name"));
  if (!bytes) co_return std::move(bytes).error();
  co_return Answer::bytes(std::move(bytes).value());
}

}  // namespace

void register_library_commands(CommandTable& table) {
  const std::vector<ArgSpec> id{{"id", ArgType::Text}};
  table.add({"library_list", {}, library_list});
  table.add({"library_folder", {}, library_folder});
  table.add({"library_reveal", {}, library_reveal});
  table.add({"library_take_opened", {}, library_take_opened});
  table.add({"book_create", {}, book_create});
  table.add({"book_create_with_entries", {}, book_create_with_entries});
  table.add({"book_save", {}, book_save});
  table.add({"book_save_with_entries", {}, book_save_with_entries});
  table.add({"book_save_part", {}, book_save_part});
  table.add({"book_index_write", {}, book_index_write});
  table.add({"book_open", id, book_open});
  table.add({"book_read", id, book_read});
  table.add({"book_reveal", id, book_reveal});
  table.add({"book_rename", {{"id", ArgType::Text}, {"title", ArgType::Text}}, book_rename});
  table.add({"book_duplicate",
             {{"id", ArgType::Text}, {"title", ArgType::Text}, {"now", ArgType::Text}},
             book_duplicate});
  table.add({"book_entry_names", {{"id", ArgType::Text}, {"kind", ArgType::OptionalText}}, book_entry_names});
  table.add({"book_entry_read", {{"id", ArgType::Text}, {"name", ArgType::Text}}, book_entry_read});
}

}  // namespace velnor
