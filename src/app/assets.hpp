// The built user interface, stored in the executable: one Brotli-compressed entry per
// file, sorted by path, served from memory.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace velnor {

struct EmbeddedAsset {
  std::string_view path;  // with its leading "/"
  const unsigned char* data;
  std::size_t stored;  // compressed size
  std::size_t size;    // size when served
};

// The generated table, ordered by path bytes.
std::span<const EmbeddedAsset> embedded_assets();
// The sha-256 source expressions of the page's inline scripts.
std::span<const std::string_view> embedded_script_hashes();

// Exact, case-sensitive lookup in a table ordered by path.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The served bytes of an entry.
Result<std::string> decompress(const EmbeddedAsset& asset);

// The content type of a served file, by its extension.
std::string_view content_type_for(std::string_view path);

// The content-security policy sent with the page; `connect_extra` is one more origin
// the page may reach (the feedback service), or empty.
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::string_view origin, std::string_view connect_extra = {});

}  // namespace velnor
