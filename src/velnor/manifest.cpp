/*
 * Carries a manifest from JSON to Manifest and back. parse_manifest refuses deep nesting, parses
 * the bytes while watching for repeated keys, and leaves types, missing fields and the title's
 * length to manifest_from_json, which also takes values parsed elsewhere. Both text forms are
 * dumps of manifest_to_json, so they share one key order. Exceptions of the JSON library are
 * turned into Json errors in the functions that parse or dump.
 */
#include "velnor/manifest.hpp"

#include <limits>
#include <stdexcept>

#include "error/json_depth.hpp"

namespace velnor {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Thrown from the parser callback; caught in parse_manifest.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool is_fixed_key(std::string_view key) { return key == "format" || key == "id" || key == "title"; }

}  // namespace

Status check_title(std::string_view title) {
  std::size_t chars = 0;
  for (const char c : title) {
    // Each character of valid UTF-8 has exactly one byte that is not a continuation: "é" is 0xC3
    // 0xA9 and counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;  // not a continuation byte
  }
  if (chars > kMaxTitleChars) {
    return Error::bad_request("a book's title cannot be longer than " + std::to_string(kMaxTitleChars) +
                              " characters");
  }
  return {};
}

Result<Manifest> manifest_from_json(const json& value) {
  if (!value.is_object()) return Error::json("invalid type: expected struct Manifest");
  Manifest manifest;
  manifest.rest = json::object();
  for (const auto& [key, member] : value.items()) {
    if (key == "format") {
      // The range is tested in the type the parser chose, before narrowing: 4294967296 would
      // otherwise become 0. A number written as 1.0 is a float and is refused.
      if (!member.is_number_integer() ||
          (member.is_number_unsigned() ? member.get<std::uint64_t>() >
                                             std::numeric_limits<std::uint32_t>::max()
                                       : member.get<std::int64_t>() < 0 ||
                                             member.get<std::int64_t>() >
                                                 std::numeric_limits<std::uint32_t>::max()))
        return Error::json("invalid value for field \"format\": expected an integer from 0 to 4294967295");
      manifest.format = member.get<std::uint32_t>();
    } else if (key == "id" || key == "title") {
      if (!member.is_string())
        return Error::json("invalid type for field \"" + key + "\": expected a string");
      (key == "id" ? manifest.id : manifest.title) = member.get<std::string>();
    } else {
      manifest.rest[key] = member;
    }
  }
  // Asked of the JSON value and not of `manifest`, whose default format of 1 would hide a missing
  // field.
  for (const char* field : {"format", "id", "title"})
    if (!value.contains(field)) return Error::json(std::string("missing field \"") + field + "\"");
  // check_title answers BadRequest, but here the fault lies in the document, so its text is passed
  // on as a Json error.
  if (Status title = check_title(manifest.title); !title) return Error::json(title.error().text());
  return manifest;
}

Result<Manifest> parse_manifest(std::string_view bytes) {
  bool seen[3] = {false, false, false};
  if (nests_deeper_than(bytes)) return Error::json(nested_too_deeply("the manifest"));
  // A finished JSON object holds each key once, so repeats can only be seen during parsing. Depth
  // 1 is the outermost object: an "id" nested deeper is not counted, and repeats of other keys
  // pass.
  const json::parser_callback_t check = [&seen](int depth, json::parse_event_t event,
                                                json& parsed) -> bool {
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      const int slot = key == "format" ? 0 : key == "id" ? 1 : key == "title" ? 2 : -1;
      if (slot >= 0) {
        // Returning false would merely discard the member and let the parsing go on; throwing ends
        // it.
        if (seen[slot]) throw Refusal("duplicate field \"" + key + "\"");
        seen[slot] = true;
      }
    }
    return true;
  };
  json value;
  try {
    value = json::parse(bytes.begin(), bytes.end(), check);
  } catch (const Refusal& e) {
    return Error::json(e.what());
  } catch (const json::exception& e) {
    return Error::json(reader_text(e));
  }
  return manifest_from_json(value);
}

ordered_json manifest_to_json(const Manifest& manifest) {
  ordered_json out = ordered_json::object();
  // ordered_json keeps the order of insertion, so these three come first.
  out["format"] = manifest.format;
  out["id"] = manifest.id;
  out["title"] = manifest.title;
  // `rest` is a public field and may hold anything: a value that is no object is left out, and a
  // fixed key in it cannot overwrite the three above.
  if (manifest.rest.is_object()) {
    // `json` keeps object members sorted by bytes; ordered_json keeps that order.
    for (const auto& [key, value] : manifest.rest.items())
      if (!is_fixed_key(key)) out[key] = ordered_json(value);
  }
  return out;
}

Result<std::string> manifest_pretty(const Manifest& manifest) {
  try {
    // dump throws when a string is not valid UTF-8, for instance in a title set by a caller.
    return manifest_to_json(manifest).dump(2);
  } catch (const json::exception& e) {
    return Error::json(reader_text(e));
  }
}

Result<std::string> manifest_compact(const Manifest& manifest) {
  try {
    return manifest_to_json(manifest).dump();
  } catch (const json::exception& e) {
    return Error::json(reader_text(e));
  }
}

}  // namespace velnor
