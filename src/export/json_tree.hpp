// JSON text read as written: objects keep every member in order, a key given twice
// included, so readers can refuse duplicates (the usual DOM keeps the last one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor::exports {

struct JsonNode {
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;    // Int: a negative whole number
  std::uint64_t unsigned_ = 0;  // Uint
  double floating = 0;          // Float
  std::string text;             // String; the literal of a Float
  std::vector<JsonNode> items;  // Array
  std::vector<std::pair<std::string, JsonNode>> members;  // Object, in text order
};

struct JsonRead {
  std::optional<JsonNode> node;
  std::string failure;  // the parser's message when node is empty
};

JsonRead read_json_tree(std::string_view text);

// A short description of a value for type mismatch messages: `string "abc"`,
// `integer -3`, `floating point 1.5`, `boolean true`, `null`, `sequence`, `map`.
std::string describe(const JsonNode& node);

}  // namespace velnor::exports
