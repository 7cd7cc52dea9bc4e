/*
 * Turns JSON text into an ExportModel and writes a model back out as compact JSON. Reading has two
 * stages: read_json_tree parses the text into JsonNode values, then read_root walks them through
 * one small reader per type. The first mismatch throws a ReadFailure, which read_node turns into
 * the failure text of a ModelRead, so callers see no exception for it. The name tables are shared
 * by both directions: read_enum finds a name's index, name_of indexes back.
 */
#include "export/model.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "error/ascii.hpp"
#include "export/json_tree.hpp"
#include "identity/unicode_text.hpp"

namespace velnor::exports {
namespace {

using Kind = JsonNode::Kind;

// A reading failure carries the reader's message up to read_model.
struct ReadFailure {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw ReadFailure{std::move(message)}; }

// The message pairs the node's own description with what the reader wanted, so every reader words
// a kind mismatch alike.
[[noreturn]] void wrong_type(const JsonNode& node, std::string_view expected) {
  fail("invalid type: " + describe(node) + ", expected " + std::string(expected));
}

// Two names read "`a4` or `letter`"; other counts become a list such as "one of `tight`, `normal`,
// `airy`".
std::string quoted_names(const std::string_view* names, std::size_t count) {
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (count == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

// The position of the matching name is cast straight to E, so a table must list its names in
// enumerator order: "letter" sits at 1 and becomes PageSize::Letter. The comparison is exact, so
// "Letter" is refused.
template <class E, std::size_t N>
E read_enum(const JsonNode& node, const std::array<std::string_view, N>& names) {
  if (node.kind != Kind::String) wrong_type(node, "variant identifier");
  for (std::size_t i = 0; i < N; ++i) {
    if (node.text == names[i]) return static_cast<E>(i);
  }
  fail("unknown variant `" + node.text + "`, expected " + quoted_names(names.data(), N));
}

// Each table up to kRoles follows the order of its enum in the header. Reordering one side alone
// would change the meaning of models without an error.
constexpr std::array<std::string_view, 2> kStyles{"manuscript", "book"};
constexpr std::array<std::string_view, 2> kPageSizes{"a4", "letter"};
constexpr std::array<std::string_view, 5> kFaces{"serif", "sans", "slab", "mono", "machine"};
constexpr std::array<std::string_view, 3> kParagraphs{"english", "french", "block"};
constexpr std::array<std::string_view, 3> kSpacings{"tight", "normal", "airy"};
constexpr std::array<std::string_view, 3> kRoles{"part", "chapter", "scene"};
// No enum stands behind this table: read_block compares the index itself, with 0 for heading, 1
// for paragraph, 2 for dialogue and 3 for sceneBreak.
constexpr std::array<std::string_view, 4> kBlockTypes{"heading", "paragraph", "dialogue", "sceneBreak"};

std::string read_text(const JsonNode& node) {
  if (node.kind != Kind::String) wrong_type(node, "a string");
  return node.text;
}

bool read_bool(const JsonNode& node) {
  if (node.kind != Kind::Bool) wrong_type(node, "a boolean");
  return node.boolean;
}

// An Int node is a number of the wrong range and fails as an invalid value; any other kind but
// Uint fails as an invalid type. `max` itself is accepted: for u32, 4294967295 passes and
// 4294967296 fails.
std::uint64_t read_unsigned(const JsonNode& node, std::uint64_t max, std::string_view what) {
  if (node.kind == Kind::Int) fail("invalid value: " + describe(node) + ", expected " + std::string(what));
  if (node.kind != Kind::Uint) wrong_type(node, what);
  if (node.unsigned_ > max) fail("invalid value: " + describe(node) + ", expected " + std::string(what));
  return node.unsigned_;
}

std::uint32_t read_u32(const JsonNode& node) {
  return static_cast<std::uint32_t>(read_unsigned(node, std::numeric_limits<std::uint32_t>::max(), "u32"));
}
std::uint64_t read_u64(const JsonNode& node) {
  return read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// The known fields of one object, each read at most once; the required ones are
// checked after the whole object, in declaration order.
template <std::size_t N>
class Fields {
 public:
  // The names are kept by reference, so the array must outlive this object; the readers pass
  // static constexpr arrays.
  explicit Fields(const std::array<std::string_view, N>& names) : names_(names) {}

  // Calls read(index, value) for each known member in text order.
  template <class Read>
  void each(const JsonNode& object, Read read) {
    for (const auto& [key, value] : object.members) {
      for (std::size_t i = 0; i < N; ++i) {
        // A key that matches no name runs through the loop without effect, so unknown members are
        // ignored.
        if (key != names_[i]) continue;
        // Checked before the value is read, so a repeated key fails even when both values are the
        // same.
        if (seen_[i]) fail("duplicate field `" + key + "`");
        seen_[i] = true;
        read(i, value);
        break;
      }
    }
  }
  bool seen(std::size_t i) const { return seen_[i]; }
  // Stops at the first absent index in the order given, so the order of the list decides which
  // missing field is named.
  void require(std::initializer_list<std::size_t> required) const {
    for (std::size_t i : required) {
      if (!seen_[i]) fail("missing field `" + std::string(names_[i]) + "`");
    }
  }

 private:
  const std::array<std::string_view, N>& names_;
  std::array<bool, N> seen_{};
};

// Both bounds are inclusive.
void check_length(const JsonNode& array, std::size_t low, std::size_t high, std::string_view what) {
  std::size_t n = array.items.size();
  if (n < low || n > high) {
    fail("invalid length " + std::to_string(n) + ", expected " + std::string(what));
  }
}

// A run may be an object or a positional array: ["Hi", true] gives italic text with bold left
// false.
Run read_run(const JsonNode& node) {
  Run run;
  if (node.kind == Kind::Array) {
    check_length(node, 1, 3, "struct Run with 1 to 3 elements");
    run.text = read_text(node.items[0]);
    if (node.items.size() > 1) run.italic = read_bool(node.items[1]);
    if (node.items.size() > 2) run.bold = read_bool(node.items[2]);
    return run;
  }
  if (node.kind != Kind::Object) wrong_type(node, "struct Run");
  static constexpr std::array<std::string_view, 3> kNames{"text", "italic", "bold"};
  Fields fields(kNames);
  fields.each(node, [&](std::size_t i, const JsonNode& v) {
    if (i == 0) run.text = read_text(v);
    if (i == 1) run.italic = read_bool(v);
    if (i == 2) run.bold = read_bool(v);
  });
  // Only the text is required; absent flags keep the defaults of Run.
  fields.require({0});
  return run;
}

std::vector<Run> read_runs(const JsonNode& node) {
  if (node.kind != Kind::Array) wrong_type(node, "a sequence");
  std::vector<Run> runs;
  runs.reserve(node.items.size());
  for (const auto& item : node.items) runs.push_back(read_run(item));
  return runs;
}

// Null means no depth, the same result as leaving the key out of a heading object.
std::optional<std::uint32_t> read_depth(const JsonNode& node) {
  if (node.kind == Kind::Null) return std::nullopt;
  return read_u32(node);
}

// The type decides which fields are read, so it is settled first: from item 0 of an array, or from
// the "type" member wherever it stands in an object.
Block read_block(const JsonNode& node) {
  if (node.kind == Kind::Array) {
    if (node.items.empty()) fail("invalid length 0, expected a block beginning with its type");
    auto type = read_enum<std::size_t>(node.items[0], kBlockTypes);
    if (type == 0) {
      // The title may be left off: ["heading", "chapter", null, "One"] has 4 elements and leaves
      // it empty.
      check_length(node, 4, 5, "a heading with 4 or 5 elements");
      Heading h;
      h.role = read_enum<Role>(node.items[1], kRoles);
      h.depth = read_depth(node.items[2]);
      h.label = read_text(node.items[3]);
      if (node.items.size() > 4) h.title = read_text(node.items[4]);
      return h;
    }
    // Returns before the length check, so elements after the type are not looked at.
    if (type == 3) return SceneBreak{};
    check_length(node, 2, 2, "a block with 2 elements");
    if (type == 1) return Paragraph{read_runs(node.items[1])};
    return Dialogue{read_runs(node.items[1])};
  }
  if (node.kind != Kind::Object) wrong_type(node, "internally tagged enum Block");
  const JsonNode* tag = nullptr;
  // A pass of its own, because "type" may come after the fields it governs. The later Fields pass
  // does not know that name and skips it.
  for (const auto& [key, value] : node.members) {
    if (key != "type") continue;
    if (tag) fail("duplicate field `type`");
    tag = &value;
  }
  if (!tag) fail("missing field `type`");
  auto type = read_enum<std::size_t>(*tag, kBlockTypes);
  if (type == 0) {
    static constexpr std::array<std::string_view, 4> kNames{"role", "depth", "label", "title"};
    Heading h;
    Fields fields(kNames);
    fields.each(node, [&](std::size_t i, const JsonNode& v) {
      if (i == 0) h.role = read_enum<Role>(v, kRoles);
      if (i == 1) h.depth = read_depth(v);
      if (i == 2) h.label = read_text(v);
      if (i == 3) h.title = read_text(v);
    });
    // Role and label are required; depth and title may be absent.
    fields.require({0, 2});
    return h;
  }
  if (type == 3) return SceneBreak{};
  static constexpr std::array<std::string_view, 1> kNames{"runs"};
  std::vector<Run> runs;
  Fields fields(kNames);
  // The index is unused because "runs" is the sole name.
  fields.each(node, [&](std::size_t, const JsonNode& v) { runs = read_runs(v); });
  fields.require({0});
  if (type == 1) return Paragraph{std::move(runs)};
  return Dialogue{std::move(runs)};
}

std::vector<Block> read_content(const JsonNode& node) {
  if (node.kind != Kind::Array) wrong_type(node, "a sequence");
  std::vector<Block> blocks;
  blocks.reserve(node.items.size());
  for (const auto& item : node.items) blocks.push_back(read_block(item));
  return blocks;
}

Settings read_settings(const JsonNode& node) {
  Settings s;
  // Serves both forms: `i` is the array position or the index in kNames, so the cases, the array
  // layout and kNames must keep one order.
  auto set = [&](std::size_t i, const JsonNode& v) {
    switch (i) {
      case 0: s.style = read_enum<Style>(v, kStyles); break;
      case 1: s.title_page = read_bool(v); break;
      case 2: s.page_size = read_enum<PageSize>(v, kPageSizes); break;
      case 3: s.face = read_enum<Face>(v, kFaces); break;
      case 4: s.paragraphs = read_enum<Paragraphs>(v, kParagraphs); break;
      default: s.spacing = read_enum<Spacing>(v, kSpacings); break;
    }
  };
  if (node.kind == Kind::Array) {
    // The positional form has no optional elements, since a gap would shift the meaning of those
    // after it.
    check_length(node, 6, 6, "struct Settings with 6 elements");
    for (std::size_t i = 0; i < 6; ++i) set(i, node.items[i]);
    return s;
  }
  if (node.kind != Kind::Object) wrong_type(node, "struct Settings");
  static constexpr std::array<std::string_view, 6> kNames{"style", "titlePage", "pageSize", "face",
                                                          "paragraphs", "spacing"};
  Fields fields(kNames);
  fields.each(node, set);
  fields.require({0, 1, 2, 3, 4, 5});
  return s;
}

ExportModel read_root(const JsonNode& node) {
  ExportModel m;
  // As in read_settings, one index serves the array position and kNames. The default case is 7,
  // the content.
  auto set = [&](std::size_t i, const JsonNode& v) {
    switch (i) {
      case 0: m.format = read_u32(v); break;
      case 1: m.title = read_text(v); break;
      case 2: m.author = read_text(v); break;
      case 3: m.surname = read_text(v); break;
      case 4: m.language = read_text(v); break;
      case 5: m.words = read_u64(v); break;
      case 6: m.settings = read_settings(v); break;
      default: m.content = read_content(v); break;
    }
  };
  if (node.kind == Kind::Array) {
    check_length(node, 8, 8, "struct ExportModel with 8 elements");
    for (std::size_t i = 0; i < 8; ++i) set(i, node.items[i]);
    return m;
  }
  if (node.kind != Kind::Object) wrong_type(node, "struct ExportModel");
  static constexpr std::array<std::string_view, 8> kNames{"format", "title",  "author",   "surname",
                                                          "language", "words", "settings", "content"};
  Fields fields(kNames);
  fields.each(node, set);
  // Format, title, language, settings and content are required. Author, surname and words may be
  // missing from an object and then stay empty or 0, whereas the array form needs all eight.
  fields.require({0, 1, 4, 6, 7});
  return m;
}

// Catches ReadFailure alone; other exceptions, such as a failed allocation, pass through. A failed
// read yields no partial model.
ModelRead read_node(const JsonNode& node) {
  try {
    return ModelRead{read_root(node), {}};
  } catch (const ReadFailure& failure) {
    return ModelRead{std::nullopt, failure.message};
  }
}

// JSON string literal; Json error on text that is not UTF-8.
void put_string(std::string& out, std::string_view text) {
  // By default dump keeps non-ASCII characters as UTF-8 instead of escaping them; its exception on
  // invalid bytes is caught in to_data.
  out += nlohmann::json(text).dump();
}

// Writes just the member, without the braces around the block, which to_data supplies. False flags
// are omitted and read_run restores them as false: a bold run becomes {"text":"Hi","bold":true}.
void put_runs(std::string& out, const std::vector<Run>& runs) {
  out += "\"runs\":[";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i) out += ',';
    out += "{\"text\":";
    put_string(out, runs[i].text);
    if (runs[i].italic) out += ",\"italic\":true";
    if (runs[i].bold) out += ",\"bold\":true";
    out += '}';
  }
  out += ']';
}

}  // namespace

// These index without a range check, so the value must be a declared enumerator. The views point
// at string literals and stay valid for the whole run.
std::string_view name_of(Style v) { return kStyles[static_cast<std::size_t>(v)]; }
std::string_view name_of(PageSize v) { return kPageSizes[static_cast<std::size_t>(v)]; }
std::string_view name_of(Face v) { return kFaces[static_cast<std::size_t>(v)]; }
std::string_view name_of(Paragraphs v) { return kParagraphs[static_cast<std::size_t>(v)]; }
std::string_view name_of(Spacing v) { return kSpacings[static_cast<std::size_t>(v)]; }
std::string_view name_of(Role v) { return kRoles[static_cast<std::size_t>(v)]; }

// Reading stores any format that fits in 32 bits, so a model of another version reads without
// complaint and is told apart only by this call.
Status check_format(const ExportModel& model) {
  if (model.format == kModelFormat) return {};
  return Error::bad_request("export model format " + std::to_string(model.format) + " (this Velnor reads " +
                            std::to_string(kModelFormat) + ")");
}

// A syntax failure from the parser and a mismatch from the readers come back the same way, as no
// model plus a message.
ModelRead read_model(std::string_view json_text) {
  JsonRead tree = read_json_tree(json_text);
  if (!tree.node) return ModelRead{std::nullopt, tree.failure};
  return read_node(*tree.node);
}

ModelRead read_model_member(std::string_view body, std::string_view key) {
  JsonRead tree = read_json_tree(body);
  if (!tree.node) return ModelRead{std::nullopt, tree.failure};
  if (tree.node->kind != Kind::Object) return ModelRead{std::nullopt, "the arguments are not a JSON object"};
  // The last member of that name, as the parsed arguments hold it.
  const JsonNode* found = nullptr;
  for (const auto& [k, v] : tree.node->members) {
    // No break here: a later match replaces an earlier one. Repeated fields inside the model
    // itself still fail.
    if (k == key) found = &v;
  }
  if (!found) return ModelRead{std::nullopt, "missing field `" + std::string(key) + "`"};
  return read_node(*found);
}

std::string data_language(std::string_view tag) {
  // Without a separator `cut` is npos and substr takes the whole tag. "PT_br" gives "pt"; "x-abc"
  // leaves one letter and an empty tag none, so both give "en".
  std::size_t cut = tag.find_first_of("-_");
  const std::string primary = ascii_lower(tag.substr(0, cut));
  if (primary.size() < 2 || primary.size() > 3) return "en";
  for (char c : primary) {
    if (c < 'a' || c > 'z') return "en";
  }
  return primary;
}

// The text is assembled by hand, which fixes the key order; strings go through put_string for
// escaping, while enum names are plain ASCII words and need none.
Result<std::string> ExportModel::to_data() const {
  std::string out;
  try {
    // An estimate to save reallocations, not a limit: 10 blocks reserve 1216 bytes.
    out.reserve(256 + content.size() * 96);
    out += "{\"format\":" + std::to_string(format) + ",\"title\":";
    put_string(out, title);
    out += ",\"author\":";
    put_string(out, trim_unicode_space(author));
    out += ",\"surname\":";
    put_string(out, surname);
    out += ",\"language\":";
    put_string(out, data_language(language));
    out += ",\"words\":" + std::to_string(words);
    out += ",\"settings\":{\"style\":\"" + std::string(name_of(settings.style)) +
           "\",\"titlePage\":" + (settings.title_page ? "true" : "false") + ",\"pageSize\":\"" +
           std::string(name_of(settings.page_size)) + "\",\"face\":\"" + std::string(name_of(settings.face)) +
           "\",\"paragraphs\":\"" + std::string(name_of(settings.paragraphs)) + "\",\"spacing\":\"" +
           std::string(name_of(settings.spacing)) + "\"},\"content\":[";
    for (std::size_t i = 0; i < content.size(); ++i) {
      if (i) out += ',';
      const Block& block = content[i];
      if (const auto* h = std::get_if<Heading>(&block)) {
        out += "{\"type\":\"heading\",\"role\":\"" + std::string(name_of(h->role)) + "\"";
        if (h->depth) out += ",\"depth\":" + std::to_string(*h->depth);
        out += ",\"label\":";
        put_string(out, h->label);
        // Written even when empty, unlike the depth.
        out += ",\"title\":";
        put_string(out, h->title);
        out += '}';
      } else if (const auto* p = std::get_if<Paragraph>(&block)) {
        out += "{\"type\":\"paragraph\",";
        put_runs(out, p->runs);
        out += '}';
      } else if (const auto* d = std::get_if<Dialogue>(&block)) {
        out += "{\"type\":\"dialogue\",";
        put_runs(out, d->runs);
        out += '}';
      } else {
        // Whatever is not matched above lands here, so a new alternative in Block needs its own
        // branch or it would be written as a scene break.
        out += "{\"type\":\"sceneBreak\"}";
      }
    }
    out += "]}";
  } catch (const nlohmann::json::exception& e) {
    // One string with invalid UTF-8 discards all the output built so far.
    return Error::json(e.what());
  }
  return out;
}

}  // namespace velnor::exports
