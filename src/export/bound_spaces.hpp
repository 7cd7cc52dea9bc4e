// The spaces of running text that a line must never break at, by the book's language,
// written as no-break spaces in what goes out; the book keeps the plain spaces the writer
// typed. French, as its typesetters set it: a narrow no-break space (U+202F, about half a
// word space) after « and ‹ and before », ›, ;, ! and ?; a no-break word space (U+00A0)
// before : and after the dash that opens a line of dialogue. English binds the space
// before a closing quotation mark with U+00A0. Every writer takes its model through
// `with_bound_spaces`: the DOCX and EPUB readers break lines and draw both spaces
// themselves; the PDF layout sets U+202F at the face's own narrow width, which never
// stretches, and U+00A0 as the line's word space.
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
