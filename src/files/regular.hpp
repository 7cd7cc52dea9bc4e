// The files of ours are regular files in folders of ours. A link, a folder or a device
// found in the place of one is refused with a clear error and left alone, so that no
// read or write of ours ever reaches a file outside our folders through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace velnor::files {

// Io "<path> is not a regular file".
Error not_regular(const std::filesystem::path& path);

// Nothing when nothing is at `path` or a regular file is; Io otherwise (links too).
Status refuse_unless_regular(const std::filesystem::path& path);

// Opens `path` with `flags` (O_NOFOLLOW added) and checks that it is a regular file;
// the descriptor, or Io. ENOENT keeps its system text so callers can tell it apart.
Result<int> open_regular(const std::filesystem::path& path, int flags, unsigned mode = 0666);

// Opens a file for reading, links followed, once it is a regular file (a book, a file
// the writer chose): a pipe, a device or a socket is refused at once ("... is not a
// regular file"), never waited on. ENOENT and a folder (EISDIR) keep their system texts.
Result<int> open_for_reading(const std::filesystem::path& path);

// What is left to read of `fd`; Io "<path> is too large" past `cap` bytes.
Result<std::string> read_to_end(int fd, const std::filesystem::path& path, std::uint64_t cap);

// The next `n` bytes of `fd`, fewer only where the file ends.
Result<std::string> read_up_to(int fd, std::size_t n);

// The whole file, nothing when it does not exist. Io for anything that is not a
// regular file and for a file longer than `cap` bytes ("<path> is too large").
Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                std::uint64_t cap);

// The whole of a file of the desktop's (its folders' names, its locale): links followed,
// opened as open_for_reading does, so that a pipe or a socket in its place is refused at
// once, never waited on. Nothing when nothing is there (a link to nothing too).
Result<std::optional<std::string>> read_followed(const std::filesystem::path& path,
                                                 std::uint64_t cap);

// Creates the folder with its missing parents; Io unless the folder itself (not a link
// to one) then stands there.
Status make_folder(const std::filesystem::path& folder);

// The file a path names once every symbolic link of its last part is followed (a link
// to a link too); the path itself when it is no link. The result may not exist.
std::filesystem::path link_target(const std::filesystem::path& path);

// Whether a file name is one of our unfinished writes: ".<name>.writing" (atomic
// writes) or ".duplicating-<id>.tmp" (a duplicate being made).
bool is_temporary_name(const std::string& name);

// Marks a temporary file as being written: a lock on the open descriptor, held until
// it is closed and given up by the system when the process ends, however it ends.
void hold_while_writing(int fd);

// An existing temporary file of ours, held as hold_while_writing does for as long as
// this object lives.
class HeldTemporary {
 public:
  explicit HeldTemporary(const std::filesystem::path& path);
  ~HeldTemporary();
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

 private:
  int fd_ = -1;
};

// Removes the unfinished writes of our own naming directly inside `folder`: regular
// files that no running process holds (hold_while_writing), each named on standard
// error. Returns the paths removed; a folder that cannot be listed removes nothing.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& folder);

// The same for the files whose names `ours` accepts.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& folder,
                                                            const std::function<bool(const std::string&)>& ours);

}  // namespace velnor::files
