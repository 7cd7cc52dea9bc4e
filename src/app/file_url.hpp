// How a URL handed over by the system becomes a local path.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velnor {

// The local path of a file URL: the scheme is `file`, the path hierarchical, the host
// empty or `localhost`; the path is "/" and the percent-decoded segments joined by "/".
// nullopt for any other URL, or for a decoded path holding a NUL byte
// (no file can have that name, and the rest of the core must never see one).
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

}  // namespace velnor
