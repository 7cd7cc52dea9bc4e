// The store of unfinished imports: one file per import in the pending-imports
// folder, holding exactly the body the page sent (meta, read, review snapshot). The
// core checks the framing and the meta's id and never rewrites a stored body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace velnor::import::pending {

// Byte limits of the three pieces of a body; a length equal to its limit is accepted.
struct PendingLimits {
  std::uint64_t meta = 0;
  std::uint64_t read = 0;
  std::uint64_t snapshot = 0;
};

// The limits the commands pass.
inline constexpr PendingLimits kLimits{1'048'576, 67'108'864, 134'217'728};

// One length-prefixed piece and what follows it; both borrow the given bytes.
struct Taken {
  std::string_view piece;
  std::string_view rest;
};

// `what` names the piece in messages ("meta" or "read").
Result<Taken> take(std::string_view bytes, std::string_view what, std::uint64_t limit);

// The meta as JSON, with a text id that passes the book-id check. Nesting is capped.
Result<nlohmann::ordered_json> read_meta(std::string_view bytes);

// Checks the whole body, then writes it atomically as "<id>.pending" in `folder`
// (created when missing). Saves and drops of one id never run at once.
Status save(const std::filesystem::path& folder, std::string_view body, const PendingLimits& limits);
// The stored body, unchanged. Anything but a regular file in its place (a pipe, a
// link) is refused at once, never waited on.
Result<std::string> load(const std::filesystem::path& folder, std::string_view id);
// The metas of every readable pending file, in the folder's order; never fails, never
// waits on what is no regular file. Each file left out is named on standard error.
std::vector<nlohmann::ordered_json> list(const std::filesystem::path& folder, const PendingLimits& limits);
// Removes the stored body; one already gone is no failure.
Status drop_import(const std::filesystem::path& folder, std::string_view id);

// "<id>.pending" in `folder`.
std::filesystem::path pending_path(const std::filesystem::path& folder, std::string_view id);

}  // namespace velnor::import::pending
