/*
 * Names a format for the page and turns a finished read into its JSON answer.
 */
#include "import/source.hpp"

namespace velnor::import {

std::string_view format_name(Format format) {
  switch (format) {
    case Format::Docx: return "docx";
    case Format::Odt: return "odt";
    case Format::Text: return "text";
    case Format::Markdown: return "markdown";
  }
  // Reached only by a value outside the enum. With no default case above, compilers can warn when
  // a new format is not handled.
  return "text";
}

// Taken by value: a caller that moves its source in avoids copying the texts.
nlohmann::ordered_json to_json(ImportSource source) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["format"] = format_name(source.format);
  out["name"] = std::move(source.name);
  if (source.parts) {
    nlohmann::ordered_json parts = nlohmann::ordered_json::object();
    // The names are unique already; appending skips the ordered map's linear lookup.
    auto& members = parts.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(source.parts->size());
    for (auto& [name, text] : *source.parts) members.emplace_back(name, std::move(text));
    out["parts"] = std::move(parts);
  }
  if (source.text) out["text"] = std::move(*source.text);
  return out;
}

}  // namespace velnor::import
