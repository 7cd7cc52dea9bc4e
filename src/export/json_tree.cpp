/*
 * Parses JSON text into a tree of `JsonNode` and words short descriptions of its values.
 * `read_json_tree` runs nlohmann's SAX parser over a `TreeBuilder`, whose events make nodes and
 * hand them to `put`, which attaches them to the innermost open container. A container is itself
 * attached only when it closes. An event that returns false stops the parse, with the reason left
 * in `failure`.
 */
#include "export/json_tree.hpp"

#include <nlohmann/json.hpp>

#include "error/json_depth.hpp"

namespace velnor::exports {
namespace {

using Json = nlohmann::json;

// Builds the tree from the SAX events; a stack holds the open containers.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  // Set once a value is finished with no container open, which makes it the root.
  std::optional<JsonNode> result;
  std::string failure;

  bool null() override { return put(JsonNode{}); }
  bool boolean(bool v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Bool;
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) override {
    JsonNode n;
    // Keeps `Int` for negative numbers alone, so readers need not look for a positive value in two
    // places. "-0" arrives here as 0 and becomes a `Uint`.
    if (v >= 0) {
      n.kind = JsonNode::Kind::Uint;
      n.unsigned_ = static_cast<std::uint64_t>(v);
    } else {
      n.kind = JsonNode::Kind::Int;
      n.integer = v;
    }
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Uint;
    n.unsigned_ = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t v, const string_t& literal) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Float;
    n.floating = v;
    // The literal is kept so that `describe` shows the number as typed. Whole numbers too large
    // for 64 bits also arrive here.
    n.text = literal;
    return put(std::move(n));
  }
  bool string(string_t& v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::String;
    n.text = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
  bool key(string_t& k) override {
    // Adds the member with a null placeholder, which the value that follows replaces through
    // `put`. Earlier keys are not compared, so {"a":1,"a":2} keeps two members.
    stack_.back().members.emplace_back(std::move(k), JsonNode{});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  // The open containers, outermost first; the last one receives the next value.
  std::vector<JsonNode> stack_;

  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }
  bool open(JsonNode::Kind kind) {
    // Tested before the push, so at most `kMaxJsonDepth` containers are ever open at once.
    if (stack_.size() >= kMaxJsonDepth) return fail("the JSON is nested too deeply");
    JsonNode n;
    n.kind = kind;
    stack_.push_back(std::move(n));
    return true;
  }
  bool close() {
    // The container must leave the stack before `put` runs, or it would be attached to itself and
    // not to its parent.
    JsonNode done = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(done));
  }
  bool put(JsonNode n) {
    if (stack_.empty()) {
      result = std::move(n);
      return true;
    }
    JsonNode& parent = stack_.back();
    if (parent.kind == JsonNode::Kind::Array) {
      parent.items.push_back(std::move(n));
    } else {
      parent.members.back().second = std::move(n);
    }
    return true;
  }
};

}  // namespace

JsonRead read_json_tree(std::string_view text) {
  TreeBuilder builder;
  bool ok = Json::sax_parse(text, &builder);
  // Both tests are needed: for the text "1 2" the root is already set when the parser meets the
  // extra value and fails.
  if (!ok || !builder.result) {
    return JsonRead{std::nullopt, builder.failure.empty() ? "the JSON cannot be read" : builder.failure};
  }
  return JsonRead{std::move(builder.result), {}};
}

std::string describe(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::Int: return "integer `" + std::to_string(node.integer) + "`";
    case JsonNode::Kind::Uint: return "integer `" + std::to_string(node.unsigned_) + "`";
    case JsonNode::Kind::Float: return "floating point `" + node.text + "`";
    // `dump` adds the quotes and escapes. The replace handler substitutes invalid UTF-8, where the
    // default one would throw while a message is being made.
    case JsonNode::Kind::String: return "string " + Json(node.text).dump(-1, ' ', false, Json::error_handler_t::replace);
    case JsonNode::Kind::Array: return "sequence";
    case JsonNode::Kind::Object: return "map";
  }
  return "value";
}

}  // namespace velnor::exports
