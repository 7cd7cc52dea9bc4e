// A scratch folder per test and small file helpers for the identity tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::testing_identity {

namespace fs = std::filesystem;

// A scratch folder whose identity file is the one the tests load and save.
struct ScratchFolder : test::ScratchDir {
  fs::path file() const { return path() / "identity.json"; }
};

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
