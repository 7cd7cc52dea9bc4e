// Replacing the application's executable (or its AppImage) with a verified package:
// written beside it as a temporary file, synced, then renamed over it, so the file is
// always either the old program or the whole new one.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace velnor::update {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// Notes the running program's own file; called once at start, before any update could
// rename it (afterwards /proc/self/exe names a deleted file).
void remember_executable();

// The file an update replaces and a restart runs: $APPIMAGE when set, else the
// executable noted at start.
std::filesystem::path install_target();

// True when the bytes begin as an ELF executable does.
bool looks_executable(std::string_view bytes);

// The files the system's package manager installed for Velnor, one path a line.
inline constexpr const char* kPackagedFiles = "/var/lib/dpkg/info/velnor.list";

// Whether this user may put a new program in place of `target`: not when the system's
// package manager installed it (listed in `packaged_files`: it updates it), nor when the
// program or its folder cannot be written (no write permission at all, which binds the
// superuser too, or none for this user).
enum class Replaceable { yes, by_package_manager, unwritable };
Replaceable replaceable(const std::filesystem::path& target,
                        const std::filesystem::path& packaged_files = kPackagedFiles);

// The word the page reads for each: "yes", "package", "unwritable".
std::string_view replaceable_word(Replaceable r);

// Refuses, before anything is written, a program this user may not replace, saying why.
Status check_replaceable(const std::filesystem::path& target,
                         const std::filesystem::path& packaged_files = kPackagedFiles);

Status install_package(std::string_view package, const std::filesystem::path& target,
                       const std::filesystem::path& packaged_files = kPackagedFiles);

// Whether `name` is the temporary file an installation over `target` writes beside it:
// "." + the target's name + ".update-" + six letters or digits.
bool is_install_temporary(std::string_view name, const std::filesystem::path& target);

// Removes beside `target` the temporary files of installations that ended midway (a
// process killed while it wrote one); those a running installation holds stay. Each
// is named on standard error; answers the paths removed.
std::vector<std::filesystem::path> remove_install_leftovers(const std::filesystem::path& target);

}  // namespace velnor::update
