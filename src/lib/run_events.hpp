// Files the system hands over while the application runs.
#pragma once

#include <string>
#include <vector>

#include "lib/command.hpp"

namespace velnor {

// The open-documents event: each local file URL is queued; then library://opened once
// if a book was queued, and import://opened once if a manuscript was.
void handle_open_documents(Services& services, const std::vector<std::string>& uris);

}  // namespace velnor
