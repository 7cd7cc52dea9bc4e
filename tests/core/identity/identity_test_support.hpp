// A scratch folder per test and small file helpers for the identity tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace velnor::testing_identity {

namespace fs = std::filesystem;

struct ScratchFolder {
  fs::path root;
  ScratchFolder() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("velnor-identity-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path file() const { return root / "identity.json"; }
};

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The atomic write replaces the file by a new one, so an unchanged inode means "not rewritten".
inline ino_t inode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

inline bool is_install_id(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace velnor::testing_identity
