// What a successful read of a manuscript answers: its format, its name and either
// the XML parts of its archive or its decoded text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velnor::import {

enum class Format : std::uint8_t { Docx, Odt, Text, Markdown };

std::string_view format_name(Format format);

struct ImportSource {
  Format format = Format::Text;
  std::string name;
  std::optional<std::map<std::string, std::string>> parts;  // archives only; byte order
  std::optional<std::string> text;                          // text and Markdown only

  bool operator==(const ImportSource& other) const = default;
};

// The compact answer: "format", "name", then "parts" or "text"; an absent member is
// left out. Moves the texts into the JSON.
nlohmann::ordered_json to_json(ImportSource source);

// The bounds of one read, in bytes (and counts).
inline constexpr std::uint64_t kMaxFile = 209'715'200;
inline constexpr std::uint64_t kMaxPart = 67'108'864;
inline constexpr std::uint64_t kMaxParts = 134'217'728;
inline constexpr std::uint64_t kMaxProbe = 262'144;
// A decoded text the page could not keep in an unfinished import (its read limit).
inline constexpr std::uint64_t kMaxText = 67'108'864;
// Archive entries listed, and parts read, before the archive counts as too large.
inline constexpr std::uint64_t kMaxEntries = 65'535;
inline constexpr std::uint64_t kMaxPartCount = 10'000;

}  // namespace velnor::import
