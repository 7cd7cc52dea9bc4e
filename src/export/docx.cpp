/*
 * Turns an export model into the XML parts of a Word document. build_at chooses the page setup
 * once and hands it to the part builders, so fonts, margins and the manuscript or book look agree
 * across parts. Text goes through run, which escapes it, then paragraph, and body strings the
 * paragraphs together with section properties. The look also decides whether a footer exists, and
 * the content types, the relationships, the section and the entry list must all agree on that.
 * Builders return strings and keep no state between calls.
 */
#include "export/docx.hpp"

#include "export/bound_spaces.hpp"
#include "export/common.hpp"

namespace velnor::exports::docx {
namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPR = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kCT = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kCP = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDC = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kDCTERMS = "http://purl.org/dc/terms/";
constexpr std::string_view kDCMITYPE = "http://purl.org/dc/dcmitype/";
constexpr std::string_view kXSI = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kEP = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
constexpr std::string_view kMSW = "http://schemas.microsoft.com/office/word";
constexpr std::string_view kWPML = "application/vnd.openxmlformats-officedocument.wordprocessingml";

std::string s(std::string_view v) { return std::string(v); }
std::string n(std::uint64_t v) { return std::to_string(v); }

// A complex field in the order Word expects: begin, instruction, separate, the stored result, end.
// The 1 is a placeholder that the word processor replaces with the real page number. The
// manuscript header and the book footer both use it.
const char* kPageField =
    "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
    "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r>"
    "<w:fldChar w:fldCharType=\"end\"/></w:r>";

// Names each part by its path from the package root with a leading slash, matching the entry names
// in build_at. A part without an override would count as plain application/xml and not be
// recognised for what it is.
std::string content_types(bool book) {
  std::string x = s(kDecl) + "<Types xmlns=\"" + s(kCT) + "\">";
  x += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  x += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  x += "<Override PartName=\"/word/document.xml\" ContentType=\"" + s(kWPML) + ".document.main+xml\"/>";
  x += "<Override PartName=\"/word/styles.xml\" ContentType=\"" + s(kWPML) + ".styles+xml\"/>";
  x += "<Override PartName=\"/word/settings.xml\" ContentType=\"" + s(kWPML) + ".settings+xml\"/>";
  x += "<Override PartName=\"/word/fontTable.xml\" ContentType=\"" + s(kWPML) + ".fontTable+xml\"/>";
  x += "<Override PartName=\"/word/header1.xml\" ContentType=\"" + s(kWPML) + ".header+xml\"/>";
  if (book) x += "<Override PartName=\"/word/footer1.xml\" ContentType=\"" + s(kWPML) + ".footer+xml\"/>";
  x += "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
  x += "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  return x + "</Types>";
}

std::string package_rels() {
  return s(kDecl) + "<Relationships xmlns=\"" + s(kPR) + "\"><Relationship Id=\"rId1\" Type=\"" + s(kR) +
         "/officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" Type=\"" + s(kPR) +
         "/metadata/core-properties\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"" + s(kR) +
         "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
}

// The header and footer ids are the ones that section writes into its references, so they have to
// change together. Targets are relative to the word folder, where document.xml lies.
std::string document_rels(bool book) {
  std::string x = s(kDecl) + "<Relationships xmlns=\"" + s(kPR) + "\">";
  x += "<Relationship Id=\"rIdStyles\" Type=\"" + s(kR) + "/styles\" Target=\"styles.xml\"/>";
  x += "<Relationship Id=\"rIdSettings\" Type=\"" + s(kR) + "/settings\" Target=\"settings.xml\"/>";
  x += "<Relationship Id=\"rIdFontTable\" Type=\"" + s(kR) + "/fontTable\" Target=\"fontTable.xml\"/>";
  x += "<Relationship Id=\"rIdHeader\" Type=\"" + s(kR) + "/header\" Target=\"header1.xml\"/>";
  if (book) x += "<Relationship Id=\"rIdFooter\" Type=\"" + s(kR) + "/footer\" Target=\"footer1.xml\"/>";
  return x + "</Relationships>";
}

// P(style, extra, text): a paragraph of one plain run.
std::string plain(std::string_view style, std::string_view extra, std::string_view text) {
  // The text is passed on unescaped, because run escapes it; extra goes in as ready XML.
  return paragraph(style, extra, "", run(text, false, false, std::nullopt));
}

std::string title_page(const ExportModel& m, const PageSetup& page) {
  std::string author(trim(m.author));
  bool french = is_french(m.language);
  std::string kind = french ? "roman" : "a novel";
  // Section properties inside a paragraph end a section there. Placed in the last title paragraph,
  // they make the title page a section of its own, and leaving out the references keeps the
  // running header and footer off it.
  std::string t = section(page, false);
  std::string x;
  if (page.manuscript) {
    x += plain("TitleMeta", "", author);
    // 2835 twentieths of a point are about 5 cm.
    x += plain("Title", "<w:spacing w:before=\"2835\"/>", m.title);
    x += plain("Subtitle", "", kind);
    if (!author.empty()) {
      x += plain("Subtitle", "<w:spacing w:before=\"480\"/>", (french ? "par " : "by ") + author);
    }
    // The section properties go in the second extra slot because the schema wants them after
    // spacing and alignment.
    x += paragraph("TitleMeta", "<w:spacing w:before=\"2835\"/><w:jc w:val=\"center\"/>", t,
                   run(words_line(m), false, false, std::nullopt));
    return x;
  }
  if (!author.empty()) {
    x += plain("TitleMeta", "<w:spacing w:before=\"3005\" w:after=\"390\"/>", author);
    x += plain("Title", "", m.title);
  } else {
    // Without an author the title opens the page, so it takes over the space that would have stood
    // above the author's line.
    x += plain("Title", "<w:spacing w:before=\"3005\"/>", m.title);
  }
  x += paragraph("Subtitle", "", t, run(kind, false, false, std::nullopt));
  return x;
}

std::string heading_runs(const Heading& h) {
  std::string x;
  if (!h.label.empty()) x += run(h.label, false, false, "HeadingLabel");
  // Label and title stay in one paragraph, parted by a line break, so that a word processor sees a
  // single heading in its outline. The break is written only when both are there.
  if (!h.label.empty() && !h.title.empty()) x += "<w:r><w:br/></w:r>";
  if (!h.title.empty()) x += run(h.title, false, false, std::nullopt);
  return x;
}

// Walks the blocks in order and carries one piece of state, opening, which is true at the start
// and after a heading or a scene break. The first paragraph or dialogue after that point loses its
// indent, provided the look marks openings at all.
std::string body(const ExportModel& m, const PageSetup& page) {
  std::string x;
  if (m.settings.title_page) x += title_page(m, page);
  // Unindented openings belong to the book look with English paragraphs; elsewhere the flag is
  // still tracked but has no effect.
  bool marks = !page.manuscript && m.settings.paragraphs == Paragraphs::English;
  bool opening = true;  // the first block of the content
  for (const Block& block : m.content) {
    if (const auto* h = std::get_if<Heading>(&block)) {
      switch (h->role) {
        case Role::Part: x += paragraph("Heading1", "<w:pageBreakBefore/>", "", heading_runs(*h)); break;
        case Role::Chapter: x += paragraph("Heading2", "<w:pageBreakBefore/>", "", heading_runs(*h)); break;
        case Role::Scene:
          x += paragraph("Heading3", "", "", run(scene_title(h->label, h->title), false, false, std::nullopt));
          break;
      }
      opening = true;
      continue;
    }
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      x += paragraph(marks && opening ? "FirstParagraph" : "BodyText", "", "", runs(p->runs));
    } else if (const auto* d = std::get_if<Dialogue>(&block)) {
      // The dash is added here, as a run of its own, with a no-break space so that a line cannot
      // end between it and the speech. An opening line drops its indent by direct formatting and
      // keeps the Dialogue style.
      x += paragraph("Dialogue", marks && opening ? "<w:ind w:firstLine=\"0\"/>" : "", "",
                     run("\u2014\u00A0", false, false, std::nullopt) + runs(d->runs));
    } else {
      // Reached by whatever is neither heading, paragraph nor dialogue, so a new kind of block
      // would come out as a scene break until it gets a branch of its own.
      x += paragraph("SceneBreak", "", "", run(page.manuscript ? "#" : "* * *", false, false, std::nullopt));
      opening = true;
      // Skips the reset below the branches, which would otherwise clear the flag just set.
      continue;
    }
    opening = false;
  }
  // With no title page and no content, one empty paragraph keeps the body from holding section
  // properties alone.
  if (!m.settings.title_page && m.content.empty()) x += "<w:p/>";
  return x;
}

// The children follow the order the schema fixes for settings, so a new one must go in its proper
// place. The language is inserted as it is and has to be escaped already, which build_at sees to.
std::string settings_xml(const PageSetup& page, const std::string& lang) {
  std::string x = s(kDecl) + "<w:settings xmlns:w=\"" + s(kW) + "\">";
  x += "<w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"720\"/>";
  if (!page.manuscript) x += "<w:autoHyphenation/>";
  x += "<w:characterSpacingControl w:val=\"doNotCompress\"/>";
  // Mode 15 selects the layout rules of Word 2013 and later; without the setting, Word opens the
  // file in compatibility mode.
  x += "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"" + s(kMSW) +
       "\" w:val=\"15\"/></w:compat>";
  x += "<w:themeFontLang w:val=\"" + lang + "\"/>";
  return x + "</w:settings>";
}

std::string header_xml(const ExportModel& m, const PageSetup& page) {
  std::string x = s(kDecl) + "<w:hdr xmlns:w=\"" + s(kW) + "\"><w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr>";
  if (!page.manuscript) {
    // The title keeps its own case here, since the book's Header style sets it in capitals.
    x += "<w:r><w:t xml:space=\"preserve\">" + escape(m.title) + "</w:t></w:r>";
  } else {
    std::string name = head_name(m);
    // Capitals are applied before escaping, as the reverse order would turn &amp; into &AMP;,
    // which is not an XML entity. The head ends in a separator because the page field follows
    // directly, and it starts with the title when there is no name.
    std::string head = (name.empty() ? "" : name + " / ") + upper_case(m.title) + " / ";
    x += "<w:r><w:t xml:space=\"preserve\">" + escape(head) + "</w:t></w:r>";
    x += kPageField;
  }
  return x + "</w:p></w:hdr>";
}

std::string footer_xml() {
  return s(kDecl) + "<w:ftr xmlns:w=\"" + s(kW) + "\"><w:p><w:pPr><w:pStyle w:val=\"Footer\"/></w:pPr>" +
         kPageField + "</w:p></w:ftr>";
}

// Takes the language already escaped and the time as a finished W3C timestamp; both go in
// unchanged. The one time serves as creation and modification date.
std::string core_xml(const ExportModel& m, const std::string& lang, const std::string& now) {
  std::string x = s(kDecl) + "<cp:coreProperties xmlns:cp=\"" + s(kCP) + "\" xmlns:dc=\"" + s(kDC) +
                  "\" xmlns:dcterms=\"" + s(kDCTERMS) + "\" xmlns:dcmitype=\"" + s(kDCMITYPE) +
                  "\" xmlns:xsi=\"" + s(kXSI) + "\">";
  x += "<dc:title>" + escape(m.title) + "</dc:title>";
  std::string author = escape(trim(m.author));
  // Tested after trimming and escaping, so an author made up of dropped control characters is left
  // out as well, not written as empty elements.
  if (!author.empty()) {
    x += "<dc:creator>" + author + "</dc:creator><cp:lastModifiedBy>" + author + "</cp:lastModifiedBy>";
  }
  x += "<dc:language>" + lang + "</dc:language>";
  x += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + now + "</dcterms:created>";
  x += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now + "</dcterms:modified>";
  return x + "</cp:coreProperties>";
}

std::string app_xml(const ExportModel& m) {
  // The exact count, unlike the rounded one on the title page.
  return s(kDecl) + "<Properties xmlns=\"" + s(kEP) + "\"><Application>Velnor</Application><Words>" +
         n(m.words) + "</Words></Properties>";
}

// Text of a run: CR dropped, LF a break, TAB a tab, each non-empty piece a text element.
void put_text(std::string& x, std::string_view text) {
  // Collects the bytes between breaks and tabs. Splitting bytewise does not cut a character, since
  // UTF-8 uses no byte below 0x80 inside a longer sequence. For example a, TAB, b, LF, c becomes
  // text, tab, text, break, text.
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    x += "<w:t xml:space=\"preserve\">" + escape(piece) + "</w:t>";
    piece.clear();
  };
  for (char c : text) {
    // Dropping CR makes a CR LF pair a single break.
    if (c == '\r') continue;
    if (c == '\n') {
      flush();
      x += "<w:br/>";
    } else if (c == '\t') {
      flush();
      x += "<w:tab/>";
    } else {
      piece += c;
    }
  }
  // Writes what follows the last break or tab; without it the end of the text would be lost.
  flush();
}

}  // namespace

std::string language(std::string_view tag) { return package_language(tag); }

// The manuscript look is fixed: of the settings only the paper size counts, and it returns before
// face, paragraph form and spacing are looked at. The book look has a fixed page and reads those
// three.
PageSetup PageSetup::choose(const Settings& settings) {
  PageSetup p;
  if (settings.style == Style::Manuscript) {
    p.font = "Courier Prime";
    bool letter = settings.page_size == PageSize::Letter;
    // Letter is 8.5 by 11 inches, 12240 by 15840 twentieths of a point; the other pair is A4.
    p.width = letter ? 12240 : 11906;
    p.height = letter ? 15840 : 16838;
    // 1417 twentieths are about 2.5 cm.
    p.top = p.right = p.bottom = p.left = 1417;
    p.header = p.footer = 708;
    // 24 half-points are 12 pt, and a line of 480 is two lines of 240, so double spacing.
    p.size = 24;
    p.line = 480;
    p.indent = 720;
    p.after = 0;
    p.manuscript = true;
    return p;
  }
  // Indexed by the numeric value of the face, so the order must follow the enum and a new face
  // needs an entry here. The names also have to match the face table behind font_table_xml, or the
  // font goes out without its family and substitute.
  static constexpr const char* kFonts[] = {"Literata", "Inter", "Bitter", "iA Writer Duo S", "Courier Prime"};
  p.font = kFonts[static_cast<std::size_t>(settings.face)];
  // About 130 by 200 mm.
  p.width = 7370;
  p.height = 11339;
  p.top = 879;
  p.right = 794;
  p.bottom = 964;
  p.left = 794;
  p.header = 283;
  p.footer = 363;
  // 10.5 pt type on a line of 276/240, or 1.15.
  p.size = 21;
  p.line = 276;
  bool block = settings.paragraphs == Paragraphs::Block;
  // 315 twentieths are 15.75 pt, one and a half times the type size. Block paragraphs have no
  // indent and rely on the space after them.
  p.indent = block ? 0 : 315;
  switch (settings.spacing) {
    // Even tight spacing leaves block paragraphs 4.75 pt, because without indent or gap nothing
    // would show where one ends.
    case Spacing::Tight: p.after = block ? 95 : 0; break;
    case Spacing::Normal: p.after = 95; break;
    case Spacing::Airy: p.after = 189; break;
  }
  p.manuscript = false;
  return p;
}

// Properties are added in schema order: character style, bold, italic. The bCs and iCs twins carry
// the same setting to complex scripts such as Arabic. Empty text still gives a run, only without
// content.
std::string run(std::string_view text, bool italic, bool bold, std::optional<std::string_view> char_style) {
  std::string props;
  if (char_style) props += "<w:rStyle w:val=\"" + s(*char_style) + "\"/>";
  if (bold) props += "<w:b/><w:bCs/>";
  if (italic) props += "<w:i/><w:iCs/>";
  std::string x = "<w:r>";
  if (!props.empty()) x += "<w:rPr>" + props + "</w:rPr>";
  put_text(x, text);
  return x + "</w:r>";
}

std::string runs(const std::vector<Run>& list) {
  std::string x;
  for (const Run& r : list) x += run(r.text, r.italic, r.bold, std::nullopt);
  return x;
}

// Inserts every argument as raw XML, so text must come through run first. The style has to be the
// first paragraph property, and the extras follow in the order given, which the caller must keep
// in line with the schema.
std::string paragraph(std::string_view style, std::string_view extra1, std::string_view extra2,
                      std::string_view runs_xml) {
  std::string x = "<w:p><w:pPr><w:pStyle w:val=\"";
  x += style;
  x += "\"/>";
  x += extra1;
  x += extra2;
  x += "</w:pPr>";
  x += runs_xml;
  return x + "</w:p>";
}

// Used twice: without references inside the title page's last paragraph, and with them as the last
// element of the body, where it governs the text. The r: ids depend on the namespace that build_at
// declares on the document element.
std::string section(const PageSetup& page, bool with_references) {
  std::string x = "<w:sectPr>";
  if (with_references) {
    x += "<w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/>";
    if (!page.manuscript) x += "<w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>";
  }
  x += "<w:pgSz w:w=\"" + n(page.width) + "\" w:h=\"" + n(page.height) + "\"/>";
  x += "<w:pgMar w:top=\"" + n(page.top) + "\" w:right=\"" + n(page.right) + "\" w:bottom=\"" + n(page.bottom) +
       "\" w:left=\"" + n(page.left) + "\" w:header=\"" + n(page.header) + "\" w:footer=\"" + n(page.footer) +
       "\" w:gutter=\"0\"/>";
  // Restarts the count at 1 for the text, so a title page before it does not use up a number.
  if (with_references) x += "<w:pgNumType w:start=\"1\"/>";
  return x + "</w:sectPr>";
}

std::string scene_title(std::string_view label, std::string_view title) { return joined_title(label, title); }

Package build_at(const ExportModel& model, const std::string& now) {
  PageSetup page = PageSetup::choose(model.settings);
  bool book = !page.manuscript;
  // Escaped once here for all the parts that take it; they insert it unchanged.
  std::string lang = escape(language(model.language));
  Package out;
  out.push_back({"[Content_Types].xml", content_types(book)});
  out.push_back({"_rels/.rels", package_rels()});
  // Only the body receives the model with bound spaces; the header and the document properties are
  // built from the model as it came. The final section must follow the body's last paragraph.
  out.push_back({"word/document.xml", s(kDecl) + "<w:document xmlns:w=\"" + s(kW) + "\" xmlns:r=\"" + s(kR) +
                                          "\"><w:body>" + body(with_bound_spaces(model), page) + section(page, true) +
                                          "</w:body></w:document>"});
  out.push_back({"word/_rels/document.xml.rels", document_rels(book)});
  out.push_back({"word/styles.xml", styles_xml(page, lang)});
  out.push_back({"word/settings.xml", settings_xml(page, lang)});
  out.push_back({"word/fontTable.xml", font_table_xml(page)});
  out.push_back({"word/header1.xml", header_xml(model, page)});
  // Must be written under the same condition as the footer's content type, relationship and
  // reference, or the package would name a part it lacks.
  if (book) out.push_back({"word/footer1.xml", footer_xml()});
  out.push_back({"docProps/core.xml", core_xml(model, lang, now)});
  out.push_back({"docProps/app.xml", app_xml(model)});
  return out;
}

Package build(const ExportModel& model) { return build_at(model, now_iso()); }

}  // namespace velnor::exports::docx
