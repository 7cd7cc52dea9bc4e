// The EPUB writer: an export model as the entries of an EPUB 3 package (container,
// package document, navigation, one stylesheet, one XHTML document per part and
// chapter), every part written as text, the whole package built in memory.
#pragma once

#include <string>
#include <string_view>

#include "export/model.hpp"
#include "export/package.hpp"

namespace velnor::exports::epub {

// The package: "mimetype" first and stored, every other entry deflated. Reads the
// clock once.
Package build(const ExportModel& model);
Package build_at(const ExportModel& model, const std::string& now);

std::string heading_html(Role role, std::string_view label, std::string_view title);
std::string run_html(const Run& run);
// "urn:uuid:…" from the trimmed title: the same title always gives the same one.
std::string identifier(std::string_view title);
// OEBPS/style.css for the settings.
std::string stylesheet(const Settings& settings);

// Whether the book meets EPUB Accessibility 1.1 at WCAG 2.2 level AA as written: every
// heading it is given says something (a blank one would be an empty heading).
bool meets_wcag_aa(const ExportModel& model);
// The package document's accessibility metadata, one element a line: what the book
// offers (text alone, a table of contents, its reading order, headings when it has
// them, no hazards), a summary in the book's language, and the conformance claim when
// `meets_wcag_aa`.
std::string accessibility_metadata(const ExportModel& model);

// The language tag written into the package.
std::string language(std::string_view tag);

}  // namespace velnor::exports::epub
