// The accessibility metadata of the package document: what a reader's software and a
// retailer are told the book offers, which must be what it actually offers.
#include "export/common.hpp"
#include "export/epub.hpp"

namespace velnor::exports::epub {
namespace {

// Nothing is escaped, so both arguments must already be fit for XML. The callers here pass fixed
// texts without markup characters.
std::string meta(std::string_view property, std::string_view value) {
  return "<meta property=\"" + std::string(property) + "\">" + std::string(value) + "</meta>\n";
}

// A heading of any role counts, scenes included. The title page's own heading does not.
bool has_headings(const ExportModel& model) {
  for (const Block& block : model.content) {
    if (std::holds_alternative<Heading>(block)) return true;
  }
  return false;
}

}  // namespace

bool meets_wcag_aa(const ExportModel& model) {
  // The title page puts the title in a heading, so a blank title would leave that heading empty.
  // Without a title page it does not matter here.
  if (model.settings.title_page && trim(model.title).empty()) return false;
  for (const Block& block : model.content) {
    const auto* h = std::get_if<Heading>(&block);
    // One of the two is enough: a heading with label "1" and a blank title passes.
    if (h && trim(h->label).empty() && trim(h->title).empty()) return false;
  }
  return true;
}

std::string accessibility_metadata(const ExportModel& model) {
  const bool french = is_french(model.language);
  const bool meets = meets_wcag_aa(model);
  std::string x;
  x += meta("schema:accessMode", "textual");
  x += meta("schema:accessModeSufficient", "textual");
  x += meta("schema:accessibilityFeature", "tableOfContents");
  x += meta("schema:accessibilityFeature", "readingOrder");
  if (has_headings(model)) x += meta("schema:accessibilityFeature", "structuralNavigation");
  x += meta("schema:accessibilityHazard", "none");
  std::string summary =
      french ? "Texte seul\u00A0: ni image, ni son, ni vidéo, et aucun danger. Un sommaire mène dans le texte, "
               "qui suit son ordre de lecture."
             : "Text alone: no images, sound or video, and no hazards. A table of contents leads into the text, "
               "which follows its reading order.";
  // The sentence in the summary and the formal claim below hang on the same result, so one cannot
  // appear without the other.
  if (meets) {
    summary += french ? " Cette publication est conforme à EPUB Accessibility 1.1, niveau AA des WCAG 2.2."
                      : " This publication meets EPUB Accessibility 1.1 at WCAG 2.2 level AA.";
  }
  x += meta("schema:accessibilitySummary", summary);
  if (meets) x += meta("dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.2 Level AA");
  return x;
}

}  // namespace velnor::exports::epub
