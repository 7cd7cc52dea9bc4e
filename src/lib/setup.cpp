#include "lib/setup.hpp"

#include <memory>

#include "export/preview_state.hpp"
#include "identity/identity_state.hpp"
#include "library/pending.hpp"
#include "mcp/mcp_state.hpp"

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

Status setup_hook(Services& services, const std::vector<std::string>& files) {
  auto paths = resolve_setup_paths();
  if (!paths) return std::move(paths).error();

  // 5.
  DataDirs dirs = DataDirs::make(paths->data_folder);

  // 6. Purging expired trash on its own thread comes with the trash.

  // 7. A file left by a crashed run must not point assistants at a dead port.
  remove_stale_file(dirs.mcp_file);

  // 8.
  services.manage(std::make_shared<DataDirs>(dirs));
  services.manage(std::make_shared<PreviewState>());
  services.manage(std::make_shared<McpState>(dirs.mcp_file));
  services.manage(std::make_shared<IdentityState>());

  // 9. Opening the library and registering LibraryState come with the library.

  // 10. Files named on the command line wait for the page to take them; no event.
  auto pending = std::make_shared<Pending>();
  for (const auto& file : files) (void)pending->push(fs::path(file));
  services.manage(pending);

  // 11. The folder watch comes with the library.

  return {};
}

}  // namespace velnor
