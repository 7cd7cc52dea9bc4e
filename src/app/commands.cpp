// The application's command table. Each area registers its own commands here when
// their bodies exist; a name not registered is simply not found.
#include "app/commands.hpp"
#include "app/page_memory_commands.hpp"

#include "identity/commands.hpp"
#include "import/commands.hpp"
#include "journal/commands.hpp"
#include "library/commands.hpp"
#include "backups/commands.hpp"
#include "capture/commands.hpp"
#include "export/commands.hpp"
#include "mcp/commands.hpp"
#include "media/commands.hpp"
#include "reveal/commands.hpp"
#include "trash/commands.hpp"

namespace velnor {

CommandTable application_commands() {
  CommandTable table;
  register_identity_commands(table);
  register_journal_commands(table);
  register_library_commands(table);
  register_backups_commands(table);
  register_trash_commands(table);
  register_capture_commands(table);
  register_page_memory_commands(table);
  register_export_commands(table);
  register_mcp_commands(table);
  register_import_commands(table);
  register_reveal_commands(table);
  register_media_commands(table);
  return table;
}

}  // namespace velnor
