// The identity store: who the writer is across their computers, kept in identity.json.
// Every operation reads the file again, so a hand edit is seen by the next one.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace velnor {

struct Identity {
  std::string id;                            // this installation's install id
  std::vector<std::string> mine;             // always begins with `id`; order of adding
  std::vector<std::string> refused;          // ids the writer said are not them
  std::map<std::string, std::string> names;  // ascending byte order of the ids

  bool operator==(const Identity&) const = default;
};

// At most 64 characters, non-empty, only ASCII letters, digits and hyphens.
bool is_valid_install_id(std::string_view id);

// The record of a new installation with that id and nothing else.
Identity with_id(std::string id);

// Fills the buffer with random bytes, or fails with the source's own error text.
using EntropySource = std::function<Status(std::span<unsigned char>)>;
Status system_entropy(std::span<unsigned char> out);

// A new record whose id is 16 random bytes in lowercase hex.
Result<Identity> fresh(const EntropySource& entropy = system_entropy);

// Reads the file, creating it when missing and repairing it when damaged or untidy.
Result<Identity> load_or_create(const std::filesystem::path& path);

Result<Identity> add_mine(const std::filesystem::path& path, std::string_view id);
Result<Identity> remove_mine(const std::filesystem::path& path, std::string_view id);
Result<Identity> refuse(const std::filesystem::path& path, std::string_view id);
Result<Identity> unrefuse(const std::filesystem::path& path, std::string_view id);
Result<Identity> set_name(const std::filesystem::path& path, std::string_view id,
                          std::string_view name);

// Writes the record atomically, creating the folder first.
Status save(const std::filesystem::path& path, const Identity& identity);

// The kept copy of the last unreadable file: identity.json.damaged beside it.
std::filesystem::path damaged_copy_path(const std::filesystem::path& path);

}  // namespace velnor
