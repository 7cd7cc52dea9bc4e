// Durable writes: new content goes to ".<name>.writing" beside the target, is fully
// synced, renamed over the target, and the folder is synced after. A reader sees the
// old file whole or the new file whole; a failed write leaves the old file untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "error/error.hpp"

namespace velnor::files {

// Whether the final rename may replace an existing target. `MustBeNew` is for paths
// chosen as free (a new book, a restored file): a file that appeared meanwhile is
// never replaced, the write fails with Io ("File exists") instead.
enum class Overwrite : bool { Replace, MustBeNew };

// ".<file name>.writing" in the target's folder; undecodable bytes become U+FFFD.
std::filesystem::path temp_path(const std::filesystem::path& target);

// Full flush of an open descriptor (retried on EINTR). Io on failure.
Status full_sync(int fd);

// Full flush of the folder holding `path`; every failure is ignored.
void sync_parent(const std::filesystem::path& path);

// Writes the content into the open temporary file (a descriptor opened for writing).
using FileWriter = std::function<Status(int fd)>;

// The atomic write. Any failure removes the temporary file and returns Io (or the
// writer's own error); the target then keeps its previous content.
Status write_atomically(const std::filesystem::path& target, const FileWriter& writer,
                        Overwrite mode = Overwrite::Replace);
Status write_bytes_atomically(const std::filesystem::path& target, std::string_view bytes,
                              Overwrite mode = Overwrite::Replace);
// The whole content of `source` (a book copied into its backups, a duplicate).
Status write_copy_atomically(const std::filesystem::path& source,
                             const std::filesystem::path& target,
                             Overwrite mode = Overwrite::Replace);

// Renames `source` to `target`; across volumes copies through the temporary file,
// syncs, renames and removes the source ("the copy is incomplete" when the source
// changed size meanwhile). A failed removal of the source is reported as Io although
// the target is then complete.
Status move_file(const std::filesystem::path& source, const std::filesystem::path& target,
                 Overwrite mode = Overwrite::Replace);

// Writes all bytes to a descriptor, retrying short writes. Io on failure.
Status write_all(int fd, std::string_view bytes);

// Benchmarks only: turn the full flushes off (true again restores them). Never used
// by the application.
void set_syncs_enabled(bool enabled);

}  // namespace velnor::files
