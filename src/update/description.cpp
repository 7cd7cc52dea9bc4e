/*
 * Turns the text of an update description into a Release, or into an error saying what is wrong
 * with it. Size and nesting are checked on the raw text before the JSON parser sees it; then the
 * fields are read in turn, and the first bad one ends the work. Members it does not know are
 * ignored.
 */
#include "update/description.hpp"

#include <nlohmann/json.hpp>

#include "error/json_depth.hpp"

namespace velnor::update {

namespace {

using nlohmann::json;

Error damaged(const std::string& why) { return Error::update("the update description is not valid: " + why); }

// A text member, or an empty text when it is missing; other types are refused.
Result<std::string> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  // An explicit null counts as missing.
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return damaged(std::string("its ") + key + " is not a text");
  return it->get<std::string>();
}

// Missing, empty and non-text members all fail alike; `where` opens the message, as in "its Linux
// package has no url".
Result<std::string> required_text(const json& object, const char* key, const char* where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return damaged(std::string(where) + " has no " + key);
  }
  return it->get<std::string>();
}

}  // namespace

Result<Release> parse_description(std::string_view text) {
  if (text.size() > kMaxDescriptionBytes) return damaged("it is larger than 64 KiB");
  if (nests_deeper_than(text)) return damaged(nested_too_deeply("it"));
  // With exceptions turned off, a syntax error comes back as a discarded value, which must be
  // tested for before the document is used.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return damaged("it is not JSON");
  if (!doc.is_object()) return damaged("it is not a JSON object");
  Release r;
  auto version = required_text(doc, "version", "it");
  if (!version) return std::move(version).error();
  r.version = std::move(*version);
  auto notes = optional_text(doc, "notes");
  if (!notes) return std::move(notes).error();
  r.notes = std::move(*notes);
  auto date = optional_text(doc, "date");
  if (!date) return std::move(date).error();
  r.date = std::move(*date);
  auto linux_it = doc.find("linux");
  if (linux_it == doc.end() || !linux_it->is_object()) return damaged("it has no package for Linux");
  auto url = required_text(*linux_it, "url", "its Linux package");
  if (!url) return std::move(url).error();
  r.url = std::move(*url);
  auto signature = required_text(*linux_it, "signature", "its Linux package");
  if (!signature) return std::move(signature).error();
  r.signature = std::move(*signature);
  return r;
}

}  // namespace velnor::update
