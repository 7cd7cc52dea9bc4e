// The export model: the one document that describes a book to export, sent by the
// page as the argument `model`. Read into plain values that every writer reads and
// none changes; `to_data` writes the normalised copy the layout template reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"

namespace velnor::exports {

// The model format this core reads.
inline constexpr std::uint32_t kModelFormat = 1;

enum class Style : std::uint8_t { Manuscript, Book };
enum class PageSize : std::uint8_t { A4, Letter };
enum class Face : std::uint8_t { Serif, Sans, Slab, Mono, Machine };
enum class Paragraphs : std::uint8_t { English, French, Block };
enum class Spacing : std::uint8_t { Tight, Normal, Airy };
enum class Role : std::uint8_t { Part, Chapter, Scene };

struct Settings {
  Style style = Style::Manuscript;
  bool title_page = false;
  PageSize page_size = PageSize::A4;
  Face face = Face::Serif;
  Paragraphs paragraphs = Paragraphs::English;
  Spacing spacing = Spacing::Tight;
  bool operator==(const Settings&) const = default;
};

struct Run {
  std::string text;
  bool italic = false;
  bool bold = false;
  bool operator==(const Run&) const = default;
};

struct Heading {
  Role role = Role::Part;
  std::optional<std::uint32_t> depth;
  std::string label;
  std::string title;
  bool operator==(const Heading&) const = default;
};
struct Paragraph {
  std::vector<Run> runs;
  bool operator==(const Paragraph&) const = default;
};
struct Dialogue {
  std::vector<Run> runs;
  bool operator==(const Dialogue&) const = default;
};
struct SceneBreak {
  bool operator==(const SceneBreak&) const = default;
};

using Block = std::variant<Heading, Paragraph, Dialogue, SceneBreak>;

struct ExportModel {
  std::uint32_t format = kModelFormat;
  std::string title;
  std::string author;
  std::string surname;
  std::string language;
  std::uint64_t words = 0;
  Settings settings;
  std::vector<Block> content;

  // book.json: compact, keys in declaration order, the language reduced to its
  // primary subtag, the author trimmed, false flags and absent depths left out.
  Result<std::string> to_data() const;

  // The same model field for field, byte for byte.
  bool operator==(const ExportModel&) const = default;
};

// The names of the enumerations as the model writes them.
std::string_view name_of(Style v);
std::string_view name_of(PageSize v);
std::string_view name_of(Face v);
std::string_view name_of(Paragraphs v);
std::string_view name_of(Spacing v);
std::string_view name_of(Role v);

// The version rule every consumer applies first: BadRequest "export model format {}
// (this Velnor reads 1)" for any other format.
Status check_format(const ExportModel& model);

// Reads a model from JSON text (the whole text is the model). Duplicate keys are
// seen, since the text is read as written. Fails with the reader's message only
// ("missing field `language`", "duplicate field `title`", "unknown variant ...").
struct ModelRead {
  std::optional<ExportModel> model;
  std::string failure;
};
ModelRead read_model(std::string_view json_text);

// The same for the member `key` of the top-level object of a call's JSON body.
ModelRead read_model_member(std::string_view body, std::string_view key);

// The `language` of book.json: the primary subtag, lower-cased, when it is two or
// three letters a-z; else "en".
std::string data_language(std::string_view tag);

}  // namespace velnor::exports
