/*
 * Replaces the application's own file with a new package. After the checks, the package goes into
 * a temporary file beside the target, is synced, and is renamed over it, so the target's path
 * names either the whole old program or the whole new one. The path noted by remember_executable
 * is shared under a mutex and serves install_target when no AppImage is named. Temporaries left by
 * a killed installation are recognised later by their name.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "files/regular.hpp"

namespace velnor::update {

namespace {

std::mutex noted_mutex;
std::filesystem::path noted;

Error failed(const std::string& why) { return Error::update("the update could not be installed: " + why); }

std::string errno_text(int err) { return std::strerror(err); }

// A write may take only part of the bytes, so it loops over the rest; an interrupted call is
// retried. On false, errno still holds the reason for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Must run before the file is replaced: afterwards Linux reports the link with " (deleted)"
// appended. If the link cannot be read, the earlier value stays.
void remember_executable() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::lock_guard lock(noted_mutex);
  if (!ec) noted = self;
}

std::filesystem::path install_target() {
  // Inside an AppImage the running executable lies in a read-only mount; this variable names the
  // image file, which is what can be replaced.
  if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
  std::lock_guard lock(noted_mutex);
  return noted;
}

// The literal is split because a hex escape takes in every hex digit that follows, and the E would
// be one.
bool looks_executable(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == "\x7f" "ELF"; }

namespace {

// No write permission for anyone: not ours to replace, whoever we are (the superuser
// passes every access check).
bool nobody_may_write(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// The package list is consulted before permissions, so a packaged program is reported as such even
// when it is also unwritable. A list that cannot be opened yields no lines and claims nothing.
Replaceable replaceable(const std::filesystem::path& target, const std::filesystem::path& packaged_files) {
  struct stat current {};
  if (::stat(target.c_str(), &current) != 0) return Replaceable::yes;  // the writing says what is wrong
  std::ifstream listed(packaged_files);
  for (std::string line; std::getline(listed, line);) {
    if (!line.empty() && std::filesystem::path(line) == target) return Replaceable::by_package_manager;
  }
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  if (nobody_may_write(target) || nobody_may_write(folder)) return Replaceable::unwritable;
  // The folder needs write and search permission because the rename changes its entries. The
  // effective ids are asked about, as they are what the later file calls go by.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ||
      ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return Replaceable::unwritable;
  return Replaceable::yes;
}

std::string_view replaceable_word(Replaceable r) {
  switch (r) {
    case Replaceable::yes: return "yes";
    case Replaceable::by_package_manager: return "package";
    case Replaceable::unwritable: return "unwritable";
  }
  return "yes";
}

Status check_replaceable(const std::filesystem::path& target, const std::filesystem::path& packaged_files) {
  switch (replaceable(target, packaged_files)) {
    case Replaceable::yes:
      return {};
    case Replaceable::by_package_manager:
      return failed("Velnor is installed for the whole system, and the system's package manager updates it");
    case Replaceable::unwritable:
      return failed("the program " + target.string() + " cannot be written, so Velnor cannot replace it");
  }
  return {};
}

Status install_package(std::string_view package, const std::filesystem::path& target,
                       const std::filesystem::path& packaged_files) {
  if (target.empty()) return failed("the application's own file is unknown");
  VELNOR_TRY(check_replaceable(target, packaged_files));
  if (!looks_executable(package)) return failed("the package is not a Linux program");
  if (package.size() > kMaxPackageBytes) return failed("the package is larger than 512 MiB");
  struct stat current {};
  mode_t mode = 0755;
  // An existing program keeps its permission bits; the mask drops the file type. Without one, 0755
  // stands.
  if (::stat(target.c_str(), &current) == 0) mode = current.st_mode & 07777;

  std::filesystem::path folder = target.parent_path();
  // In the target's own folder because a rename cannot cross file systems. mkostemp replaces the
  // six X in place, so temp then holds the real name.
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed("no file can be written beside " + target.string() + ": " + errno_text(errno));
  // Held while this process lives: a later start removes the file only once it is a
  // leftover (this installation killed midway).
  files::hold_while_writing(fd);
  auto give_up = [&](const std::string& why) {
    // Saved first, since close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(why + ": " + errno_text(err));
  };
  if (!write_all(fd, package)) return give_up("the package could not be written");
  // mkostemp creates the file for its owner alone and not executable, so the mode has to be set.
  if (::fchmod(fd, mode) != 0) return give_up("the package could not be made runnable");
  // Before the rename: otherwise a power cut could leave the target's name on incomplete contents.
  if (::fsync(fd) != 0) return give_up("the package could not be synced");
  // Does not use give_up, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return failed("the package could not be written: " + errno_text(err));
  }
  // A process still running the old program keeps its open file; only the name moves to the new
  // one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return failed("the program could not be replaced: " + errno_text(err));
  }
  // Syncing the folder makes the rename itself last through a power cut.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the rename is done; a failed folder sync cannot undo it
    ::close(dir);
  }
  return {};
}

// For a target named "app", ".app.update-a1B2c3" matches: the fixed head, then exactly six letters
// or digits in place of the X.
bool is_install_temporary(std::string_view name, const std::filesystem::path& target) {
  const std::string head = "." + target.filename().string() + ".update-";
  if (name.size() != head.size() + 6 || !name.starts_with(head)) return false;
  const std::string_view tail = name.substr(head.size());
  return std::all_of(tail.begin(), tail.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::vector<std::filesystem::path> remove_install_leftovers(const std::filesystem::path& target) {
  if (target.empty()) return {};
  return files::remove_stale_temporaries(target.parent_path(), [&target](const std::string& name) {
    return is_install_temporary(name, target);
  });
}

}  // namespace velnor::update
