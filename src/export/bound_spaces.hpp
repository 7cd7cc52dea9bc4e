// The spaces of running text that a line must never break at, by the book's language,
// written as U+00A0 NO-BREAK SPACE in what goes out; the book keeps the plain spaces the
// writer typed. French binds the space after « and ‹, before », ›, ;, :, ! and ?, and
// after the dash that opens a line of dialogue; English binds the space before a closing
// quotation mark. Every writer takes its model through `with_bound_spaces`: the DOCX and
// EPUB readers break lines themselves, and the PDF layout sets a no-break space at a
// fixed width where it justifies.
#pragma once

#include <string_view>
#include <vector>

#include "export/model.hpp"

namespace velnor::exports {

enum class SpaceRules : std::uint8_t { None, French, English };

// French for a tag `is_french` accepts; English for a tag whose language is "en", or a
// blank one (the packages' default); no rules for any other language.
SpaceRules space_rules(std::string_view language);

// The runs with their bound spaces replaced; the rules see the runs as one text, so a
// space at the end of one run binds to a mark at the start of the next.
std::vector<Run> bind_spaces(const std::vector<Run>& runs, SpaceRules rules);

// The model with the bound spaces of its paragraphs and dialogue lines replaced, by the
// rules of its language.
ExportModel with_bound_spaces(const ExportModel& model);

}  // namespace velnor::exports
