#include "app/setup.hpp"

#include <cstdio>
#include <memory>
#include <thread>

#include "error/quote.hpp"
#include "export/file.hpp"
#include "export/preview_state.hpp"
#include "files/regular.hpp"
#include "identity/identity_state.hpp"
#include "ipc/body_parts.hpp"
#include "library/library_state.hpp"
#include "library/pending.hpp"
#include "library/watch.hpp"
#include "mcp/mcp_state.hpp"
#include "trash/trash.hpp"
#include "update/install.hpp"

namespace velnor {

namespace fs = std::filesystem;

Result<SetupPaths> resolve_setup_paths(const FolderEnv& env) {
  // 1-2. The library lives in the documents folder, else in ~/Documents.
  auto documents = documents_or_home_documents(env);
  if (!documents) return std::move(documents).error();
  // 3-4. The index lives in the data folder, not beside the books.
  auto data = data_folder(env);
  if (!data) return std::move(data).error();
  return SetupPaths{*documents / "Velnor", *data / "library.json", *data};
}

void remove_stale_writes(const fs::path& library_folder, const fs::path& data_folder,
                         const DataDirs& dirs) {
  std::vector<fs::path> folders = {library_folder,   exports::exports_folder(library_folder),
                                   data_folder,      dirs.journal_dir,
                                   dirs.trash_dir,   dirs.pending_imports_dir};
  // Each book's backups folder holds the temporary files of its copies.
  std::error_code ec;
  for (fs::directory_iterator it(dirs.backups_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->symlink_status().type() == fs::file_type::directory) folders.push_back(it->path());
  }
  for (const auto& folder : folders) (void)files::remove_stale_temporaries(folder);
}

void stop_library_watch(Services& services) {
  auto* held = services.try_state<LibraryWatch>();
  if (!held) return;
  std::shared_ptr<watch::Watcher> watcher;
  {
    std::lock_guard lock(held->mutex);
    watcher = std::move(held->watcher);
  }
  watcher.reset();  // joins the watch thread, outside every lock it may take
}

Status setup_hook(Services& services, const std::vector<std::string>& files) {
  auto paths = resolve_setup_paths();
  if (!paths) return std::move(paths).error();

  // 5.
  DataDirs dirs = DataDirs::make(paths->data_folder);

  // A save or an export killed midway leaves its temporary file, as large as the book.
  // One that a running process still writes is held (another start of ours, say) and
  // stays; every other is a leftover.
  remove_stale_writes(paths->library_folder, paths->data_folder, dirs);
  // An update killed while it wrote the new program leaves it beside the program.
  (void)update::remove_install_leftovers(update::install_target());

  // 6. The purge of expired trash starts once the library is registered (step 9): a
  // listed book with the id of a trashed one keeps its crash journal and backups.

  // 7. A file left by a crashed run must not point assistants at a dead port.
  remove_stale_file(dirs.mcp_file);

  // 8.
  services.manage(std::make_shared<DataDirs>(dirs));
  services.manage(std::make_shared<PreviewState>());
  services.manage(std::make_shared<McpState>(dirs.mcp_file));
  services.manage(std::make_shared<IdentityState>());

  // 9. A library that cannot be opened ends the start.
  auto library = Library::open(paths->library_folder, paths->index_path);
  if (!library) {
    // The writer is told where: a file, a pipe or a socket may stand in the folder's place.
    if (library.error().kind() != Error::Kind::Io) return std::move(library).error();
    return Error::io("the library folder " + velnor::quoted(paths->library_folder.string()) +
                     " cannot be opened: " + library.error().text());
  }
  library->set_backups_dir(dirs.backups_dir);
  auto library_state = std::make_shared<LibraryState>(std::move(library).value());
  services.manage(library_state);
  services.manage(std::make_shared<ipc::BodyParts>());
  std::thread([dirs, library_state] { trash::purge_at_start(dirs, *library_state); }).detach();

  // 10. Files named on the command line wait for the page to take them; no event.
  auto pending = std::make_shared<Pending>();
  for (const auto& file : files) (void)pending->push(fs::path(file));
  services.manage(pending);

  // 11. Without a watch the library is still rescanned at every listing.
  auto watcher = watch::start(paths->library_folder, watch::rescan_and_notify(services));
  if (watcher) {
    auto held = std::make_shared<LibraryWatch>();
    held->watcher = std::move(watcher).value();
    services.manage(held);
  } else {
    std::fprintf(stderr, "the library folder is not watched: %s\n", watcher.error().message().c_str());
  }

  return {};
}

}  // namespace velnor
