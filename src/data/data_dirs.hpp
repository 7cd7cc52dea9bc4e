// Where the application keeps its own files, and the folders it resolves from the
// environment. Every part of the program that needs the data folder asks here.
#pragma once

#include <filesystem>
#include <optional>

#include "error/error.hpp"

namespace velnor {

// The reverse-DNS name of the application; the data folder is named after it.
inline constexpr const char* kAppIdentifier = "app.velnor.Velnor";
inline constexpr const char* kAppVersion = "0.3.3";

// The seven per-application paths, computed once and never changed. Building it
// touches no file: each owner creates what it needs when it first writes.
struct DataDirs {
  std::filesystem::path journal_dir;
  std::filesystem::path backups_dir;
  std::filesystem::path trash_dir;
  std::filesystem::path pending_imports_dir;
  std::filesystem::path mcp_file;
  std::filesystem::path mcp_token_file;
  std::filesystem::path identity_file;

  static DataDirs make(const std::filesystem::path& data_folder);
};

// What the folder rules read from the process environment; empty when unset.
struct FolderEnv {
  std::string home;
  std::string xdg_data_home;
  std::string xdg_config_home;
};
FolderEnv folder_env();

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier. Fails when neither
// an absolute XDG_DATA_HOME nor HOME is known.
Result<std::filesystem::path> data_folder(const FolderEnv& env = folder_env());

// The documents folder the desktop names (XDG_DOCUMENTS_DIR in user-dirs.dirs), or
// nothing when it names none.
std::optional<std::filesystem::path> documents_folder(const FolderEnv& env = folder_env());

// The documents folder, else Documents under the home folder; fails when neither is known.
Result<std::filesystem::path> documents_or_home_documents(const FolderEnv& env = folder_env());

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file, with $HOME
// expanded; nothing when the file does not set it or sets it to a relative path.
std::optional<std::filesystem::path> parse_documents_dir(std::string_view user_dirs,
                                                         const std::string& home);

}  // namespace velnor
