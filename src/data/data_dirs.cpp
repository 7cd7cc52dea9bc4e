/*
 * Works out the application's own paths and the user's documents folder from three environment
 * variables. folder_env takes them as a snapshot and the other functions work on that value,
 * treating an unset, empty or relative variable alike as not given. Without a usable base the data
 * folder is an error, while the documents folder falls back from the desktop's settings file to
 * Documents under the home folder before it fails.
 */
#include "data/data_dirs.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "files/regular.hpp"

namespace velnor {

namespace fs = std::filesystem;

DataDirs DataDirs::make(const fs::path& data_folder) {
  // Filled by position, so the order must follow the fields of DataDirs; they all have the same
  // type, and a swap would compile unnoticed.
  return DataDirs{
      data_folder / "journal",  data_folder / "backups",   data_folder / "trash",
      data_folder / "pending-imports", data_folder / "mcp.json", data_folder / "mcp-token",
      data_folder / "identity.json",
  };
}

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return v ? std::string(v) : std::string();
}

bool absolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

// A few lines of settings; anything longer is no such file.
constexpr std::uint64_t kMaxUserDirs = 1 << 20;

}  // namespace

FolderEnv folder_env() {
  return FolderEnv{env_or_empty("HOME"), env_or_empty("XDG_DATA_HOME"),
                   env_or_empty("XDG_CONFIG_HOME")};
}

Result<fs::path> data_folder(const FolderEnv& env) {
  // A relative XDG path is invalid by the base-directory rules and is ignored.
  if (absolute(env.xdg_data_home)) return fs::path(env.xdg_data_home) / kAppIdentifier;
  if (absolute(env.home)) return fs::path(env.home) / ".local" / "share" / kAppIdentifier;
  return Error::io("the data folder is unknown: neither XDG_DATA_HOME nor HOME is set");
}

std::optional<fs::path> parse_documents_dir(std::string_view user_dirs, const std::string& home) {
  std::optional<fs::path> found;
  std::istringstream lines{std::string(user_dirs)};
  std::string line;
  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    // The key must come first after the blanks and run straight into the equals sign; other lines
    // are skipped.
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    if (rest.size() < 2 || rest.front() != '"') continue;
    // The value ends at the next quote and whatever follows on the line is ignored; without a
    // closing quote the line does not count.
    auto close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = rest.substr(1, close - 1);
    std::string out;
    if (value.starts_with("$HOME")) {
      if (!absolute(home)) continue;
      // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs"; the 5 is the length of "$HOME".
      out = home + std::string(value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      out = std::string(value);
    } else {
      // A relative or empty value is passed over, which leaves an earlier valid setting in force.
      continue;
    }
    // The last setting wins, as in the shell file this is.
    found = fs::path(out).lexically_normal();
  }
  return found;
}

std::optional<fs::path> documents_folder(const FolderEnv& env) {
  fs::path config;
  if (absolute(env.xdg_config_home)) {
    config = env.xdg_config_home;
  } else if (absolute(env.home)) {
    config = fs::path(env.home) / ".config";
  } else {
    // With neither base known there is no settings file to look for, and nothing is printed.
    return std::nullopt;
  }
  // Opened as the application's own files are: a pipe in its place would hold the start
  // for good, waiting on a writer that never comes.
  const fs::path file = config / "user-dirs.dirs";
  auto text = files::read_followed(file, kMaxUserDirs);
  // A failed read is printed but not passed on, so a damaged settings file costs the caller only
  // the desktop's choice of folder.
  if (!text) {
    std::fprintf(stderr, "the desktop's folders are not read (%s): the documents folder is ~/Documents\n",
                 text.error().message().c_str());
    return std::nullopt;
  }
  // The read succeeded but brought no text, which is not worth a message.
  if (!text->has_value()) return std::nullopt;
  return parse_documents_dir(**text, env.home);
}

Result<fs::path> documents_or_home_documents(const FolderEnv& env) {
  if (auto docs = documents_folder(env)) return *docs;
  // Reached whatever the reason was that the desktop's folder is missing: no file, no setting or a
  // failed read.
  if (absolute(env.home)) return fs::path(env.home) / "Documents";
  return Error::io("the documents folder is unknown: HOME is not set");
}

}  // namespace velnor
