// word/styles.xml: the document defaults and the fifteen styles, for either look.
#include "export/common.hpp"
#include "export/docx.hpp"

namespace velnor::exports::docx {
namespace {

std::string n(std::uint32_t v) { return std::to_string(v); }
// Takes half-points, so 51 means 25.5 pt. The second element sets the same size for complex
// scripts.
std::string sz(std::uint32_t v) { return "<w:sz w:val=\"" + n(v) + "\"/><w:szCs w:val=\"" + n(v) + "\"/>"; }
std::string sp(std::uint32_t before, std::uint32_t after) {
  return "<w:spacing w:before=\"" + n(before) + "\" w:after=\"" + n(after) + "\"/>";
}
constexpr std::string_view kCenter = "<w:jc w:val=\"center\"/>";

// Writes the children in the order the schema fixes, name first and run properties last. An empty
// argument leaves its element out; without a next style, a new paragraph keeps the current one.
// Both property strings are raw XML.
std::string style(std::string_view id, std::string_view name, std::string_view based_on, std::string_view next,
                  const std::string& ppr, const std::string& rpr) {
  std::string x = "<w:style w:type=\"paragraph\" w:styleId=\"" + std::string(id) + "\"><w:name w:val=\"" +
                  std::string(name) + "\"/>";
  if (!based_on.empty()) x += "<w:basedOn w:val=\"" + std::string(based_on) + "\"/>";
  if (!next.empty()) x += "<w:next w:val=\"" + std::string(next) + "\"/>";
  x += "<w:qFormat/>";
  if (!ppr.empty()) x += "<w:pPr>" + ppr + "</w:pPr>";
  if (!rpr.empty()) x += "<w:rPr>" + rpr + "</w:rPr>";
  return x + "</w:style>";
}

}  // namespace

// Sets font, size, colour, language and line spacing once as document defaults, so the styles
// after them state only what differs. Many style arguments are therefore empty in the manuscript
// look, which keeps plain type throughout. The language must arrive escaped, while the font name
// is escaped here.
std::string styles_xml(const PageSetup& page, std::string_view lang) {
  const bool ms = page.manuscript;
  const std::string f = escape(page.font);
  const std::string l(lang);
  // Spacing pairs: S for scene breaks and scene headings, H for parts and chapters.
  const std::string S = ms ? sp(720, 480) : sp(406, 308);
  const std::string H = ms ? sp(4025, 480) : sp(1950, 567);
  const std::string c(kCenter);

  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  // The font is named for all four script groups, as a group left out would fall back to a face of
  // the reader's choosing. With the auto rule the line value counts in 240ths of a line.
  x += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:eastAsia=\"" +
       f + "\" w:cs=\"" + f + "\"/><w:color w:val=\"1A1A1A\"/>" + sz(page.size) + "<w:lang w:val=\"" + l +
       "\" w:eastAsia=\"" + l + "\" w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
       "<w:spacing w:after=\"0\" w:line=\"" + n(page.line) +
       "\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
  x += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
       "</w:style>";
  x += "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default "
       "Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>";
  // Gives only the space after, so the line spacing still comes from the defaults. Justified text
  // is kept to the book look.
  x += style("BodyText", "Body Text", "Normal", "",
             "<w:widowControl/><w:spacing w:after=\"" + n(page.after) + "\"/><w:ind w:firstLine=\"" +
                 n(page.indent) + "\"/>" + (ms ? "" : "<w:jc w:val=\"both\"/>"),
             "");
  // Differs from body text in its indent alone and inherits gap and alignment. Its next style is
  // BodyText, so typing on after an opening returns to indented paragraphs.
  x += style("FirstParagraph", "First Paragraph", "BodyText", "BodyText", "<w:ind w:firstLine=\"0\"/>", "");
  x += style("Dialogue", "Dialogue", "BodyText", "", "", "");
  // Keeping with the next paragraph stops the mark from being stranded at the foot of a page.
  x += style("SceneBreak", "Scene Break", "Normal", "FirstParagraph", "<w:keepNext/>" + S + c, "");
  // The manuscript title gets its space above from title_page, as direct formatting.
  x += style("Title", "Title", "Normal", "", ms ? c : sp(0, 0) + c,
             ms ? "<w:b/><w:bCs/><w:caps/>" : "<w:color w:val=\"111111\"/>" + sz(51));
  x += style("Subtitle", "Subtitle", "Normal", "", ms ? c : sp(210, 0) + c,
             ms ? "" : "<w:i/><w:iCs/><w:color w:val=\"8E8E8A\"/>" + sz(20));
  // The spacing element among the run properties is letter spacing, here 1.3 pt, and not paragraph
  // spacing. Manuscript lines stay at the left; the word count is centred directly by title_page.
  x += style("TitleMeta", "Title Meta", "Normal", "", ms ? "" : sp(0, 390) + c,
             ms ? "" : "<w:caps/><w:color w:val=\"6E6E6A\"/><w:spacing w:val=\"26\"/>" + sz(17));
  // Shared by parts and chapters: 19 pt in the book look, nothing in the manuscript.
  const std::string heading_run = ms ? "" : "<w:color w:val=\"111111\"/>" + sz(38);
  // The order matters: page break, spacing, alignment, then outline level. The level, counted from
  // 0, places the heading in the navigation outline, with chapters at 1 and scenes at 2.
  x += style("Heading1", "heading 1", "Normal", "FirstParagraph",
             "<w:keepNext/><w:keepLines/><w:pageBreakBefore/>" + H + c + "<w:outlineLvl w:val=\"0\"/>", heading_run);
  x += style("Heading2", "heading 2", "Normal", "FirstParagraph",
             "<w:keepNext/><w:keepLines/><w:pageBreakBefore/>" + H + c + "<w:outlineLvl w:val=\"1\"/>", heading_run);
  // Scenes run on without a page break and share their spacing with scene breaks, so both kinds of
  // pause look alike.
  x += style("Heading3", "heading 3", "Normal", "FirstParagraph",
             "<w:keepNext/><w:keepLines/>" + S + c + "<w:outlineLvl w:val=\"2\"/>",
             ms ? "" : "<w:color w:val=\"8E8E8A\"/>" + sz(20));
  // A character style, because the label shares its paragraph with the title. In the book look it
  // stands at 9 pt beside a 19 pt title.
  x += "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"HeadingLabel\"><w:name w:val=\"Heading "
       "Label\"/><w:qFormat/><w:rPr>" +
       (ms ? std::string("<w:caps/>") : "<w:color w:val=\"8E8E8A\"/>" + sz(18)) + "</w:rPr></w:style>";
  // A line of 240 restores single spacing, which matters most under the manuscript's double-spaced
  // default.
  x += style("Header", "header", "Normal", "",
             std::string("<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"") +
                 (ms ? "right" : "center") + "\"/>",
             ms ? "" : "<w:caps/><w:color w:val=\"9A9A96\"/><w:spacing w:val=\"28\"/>" + sz(14));
  x += style("Footer", "footer", "Normal", "", "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>" + c,
             "<w:color w:val=\"9A9A96\"/>" + sz(15));
  return x + "</w:styles>";
}

}  // namespace velnor::exports::docx
