// The EPUB package: its documents, navigation, runs, stylesheet and identifier.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "export/epub.hpp"
#include "export_fixtures.hpp"

namespace velnor::exports {
namespace {

using namespace test;
// Builds small export models, has epub::build_at turn each into a Package, and compares the text
// of the package's entries with what is expected. Local helpers cut out the part a test looks at:
// the reading order, the navigation list or the package document's metadata. Tables of cases run
// through one loop, which names the case that fails. Runs, headings, the stylesheet and the
// identifier are also checked by direct calls, without a package. Builds all take the fixed time
// below, so the modification date in the output can be compared literally.
const std::string kNow = "2025-03-07T09:05:00Z";

// Returns the idref values in document order, which is the reading order; the manifest's items are
// not looked at.
std::vector<std::string> spine(const Package& p) {
  std::vector<std::string> out;
  std::string opf = part(p, "OEBPS/content.opf");
  for (auto at = opf.find("<itemref idref=\""); at != std::string::npos; at = opf.find("<itemref idref=\"", at + 1)) {
    // The search text is 16 characters long, so this lands on the first character of the id, and
    // the closing quote is then sought from there. The loop goes on from inside this id, so the
    // same element is not found twice.
    at += 16;
    out.push_back(opf.substr(at, opf.find('"', at) - at));
  }
  return out;
}

// The end marker includes the closing nav tag because the list of a part closes with its own
// "</ol>"; stopping at that one would cut the navigation short after the first part.
std::string nav_list(const Package& p) { return between(part(p, "OEBPS/nav.xhtml"), "<ol>\n", "</ol>\n</nav>"); }

// The EPUB container format wants the mimetype entry first and uncompressed, so that a reader can
// recognise the file from its opening bytes. Both the position and the stored flag therefore
// matter, and the other entries must not be stored.
TEST(Epub, ContainerAndOrder) {
  Package p = epub::build_at(model(Style::Book, {para("a")}), kNow);
  // An assertion that ends the test, since the lines below index p[0] directly.
  ASSERT_GE(p.size(), 6u);
  EXPECT_EQ(p[0].name, "mimetype");
  EXPECT_TRUE(p[0].stored);
  EXPECT_EQ(p[0].data, "application/epub+zip");
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_FALSE(p[i].stored) << p[i].name;
  EXPECT_EQ(names(p), (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                                                "OEBPS/nav.xhtml", "OEBPS/style.css", "OEBPS/front.xhtml"}));
  EXPECT_EQ(part(p, "META-INF/container.xml").size(), 239u);
  const std::string& opf = part(p, "OEBPS/content.opf");
  // Compared whole, so the order of elements, the line breaks and the escaping are all fixed. The
  // model has one paragraph and no heading, which is why no structuralNavigation feature appears
  // and the single content document is "front".
  EXPECT_EQ(opf,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
            "xml:lang=\"en\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "<dc:identifier id=\"bookid\">" + epub::identifier("Nuit") + "</dc:identifier>\n"
            "<dc:title>Nuit</dc:title>\n<dc:creator>Ana Lima</dc:creator>\n<dc:language>en</dc:language>\n"
            "<meta property=\"dcterms:modified\">2025-03-07T09:05:00Z</meta>\n"
            "<meta property=\"schema:accessMode\">textual</meta>\n"
            "<meta property=\"schema:accessModeSufficient\">textual</meta>\n"
            "<meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
            "<meta property=\"schema:accessibilityFeature\">readingOrder</meta>\n"
            "<meta property=\"schema:accessibilityHazard\">none</meta>\n"
            "<meta property=\"schema:accessibilitySummary\">Text alone: no images, sound or video, and no hazards. "
            "A table of contents leads into the text, which follows its reading order. This publication meets "
            "EPUB Accessibility 1.1 at WCAG 2.2 level AA.</meta>\n"
            "<meta property=\"dcterms:conformsTo\">EPUB Accessibility 1.1 - WCAG 2.2 Level AA</meta>\n"
            "</metadata>\n<manifest>\n"
            "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
            "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
            "<item id=\"front\" href=\"front.xhtml\" media-type=\"application/xhtml+xml\"/>\n</manifest>\n<spine>\n"
            "<itemref idref=\"front\"/>\n</spine>\n</package>\n");
}

// Parts and chapters each open a document of their own; text before the first of them goes to
// "front", and scenes and breaks stay where they are. The navigation links the headings that open
// documents, leaving out the title page and front matter, unless there is no such heading: then
// one link with the book's title leads to the first document.
TEST(Epub, DocumentsAndNavigation) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    bool title_page;
    std::vector<std::string> spine;
    std::string nav;
  };
  // Chapters are numbered through the whole book, not per part. In the case of two parts, the
  // prologue takes chapter-001, so the chapter labelled "3" is chapter-004 inside part-02. A
  // heading depth of 3 below a part of depth 0 still nests by a single level, and a model without
  // blocks still gets a "front" document, so the spine is not empty.
  const std::vector<Case> cases = {
      {"no blocks, no title page", {}, false, {"front"}, "<li><a href=\"front.xhtml\">Nuit</a></li>\n"},
      {"only a title page", {}, true, {"title"}, "<li><a href=\"title.xhtml\">Nuit</a></li>\n"},
      {"front matter after the title page", {para("a"), heading(Role::Chapter, "Chapter 1")}, true,
       {"title", "front", "chapter-001"}, "<li><a href=\"chapter-001.xhtml\">Chapter 1</a></li>\n"},
      {"a book that starts with a chapter", {heading(Role::Chapter, "1", "One"), para("a")}, false, {"chapter-001"},
       "<li><a href=\"chapter-001.xhtml\">1 One</a></li>\n"},
      {"two parts, three chapters",
       {heading(Role::Chapter, "Prologue"), heading(Role::Part, "I"), heading(Role::Chapter, "1"),
        heading(Role::Chapter, "2"), heading(Role::Part, "II"), heading(Role::Chapter, "3")},
       false,
       {"chapter-001", "part-01", "chapter-002", "chapter-003", "part-02", "chapter-004"},
       "<li><a href=\"chapter-001.xhtml\">Prologue</a></li>\n<li><a href=\"part-01.xhtml\">I</a>\n"
       "<ol><li><a href=\"chapter-002.xhtml\">1</a></li>\n<li><a href=\"chapter-003.xhtml\">2</a></li></ol></li>\n"
       "<li><a href=\"part-02.xhtml\">II</a>\n<ol><li><a href=\"chapter-004.xhtml\">3</a></li></ol></li>\n"},
      {"a depth deeper than one level", {heading(Role::Part, "I", "", 0), heading(Role::Chapter, "1", "", 3)}, false,
       {"part-01", "chapter-001"},
       "<li><a href=\"part-01.xhtml\">I</a>\n<ol><li><a href=\"chapter-001.xhtml\">1</a></li></ol></li>\n"},
      {"scenes and breaks stay in their chapter",
       {heading(Role::Chapter, "1"), heading(Role::Scene, "S"), Block{SceneBreak{}}, para("x")}, false,
       {"chapter-001"}, "<li><a href=\"chapter-001.xhtml\">1</a></li>\n"},
  };
  for (const auto& c : cases) {
    Package p = epub::build_at(model(Style::Book, c.blocks, c.title_page), kNow);
    EXPECT_EQ(spine(p), c.spine) << c.what;
    EXPECT_EQ(nav_list(p), c.nav) << c.what;
  }
}

// A chapter with neither label nor title borrows the book's title for its navigation link and its
// head, and "Untitled" stands in when that is blank too. The heading element in the body stays
// empty, as no substitute text is put into the book itself.
TEST(Epub, BlankTitlesAndEmptyHeadingsStayValid) {
  ExportModel m = model(Style::Book, {heading(Role::Chapter, "", ""), para("a")});
  m.title = "  ";
  Package p = epub::build_at(m, kNow);
  EXPECT_NE(part(p, "OEBPS/content.opf").find("<dc:title>Untitled</dc:title>"), std::string::npos);
  EXPECT_EQ(nav_list(p), "<li><a href=\"chapter-001.xhtml\">Untitled</a></li>\n");
  const std::string& chapter = part(p, "OEBPS/chapter-001.xhtml");
  EXPECT_NE(chapter.find("<title>Untitled</title>"), std::string::npos);
  EXPECT_NE(chapter.find("<section epub:type=\"chapter\" role=\"doc-chapter\" class=\"chapter\">\n<h2 class=\"chapter\"></h2>\n<p "
                         "class=\"first\">a</p>\n</section>\n</body>\n</html>\n"),
            std::string::npos);
  // Same empty heading, but now the book has a title to lend, so the link reads "Nuit" instead of
  // "Untitled".
  m.title = "Nuit";
  EXPECT_EQ(nav_list(epub::build_at(m, kNow)), "<li><a href=\"chapter-001.xhtml\">Nuit</a></li>\n");
}

// The blocks hold no part or chapter, so all of them land in front.xhtml and one excerpt shows
// every class.
TEST(Epub, ParagraphClassesAndRuns) {
  std::vector<Block> blocks = {para("a"), line("b"), heading(Role::Scene, "Scene 2", "Dawn"), line("c"),
                               Block{SceneBreak{}}, para("d")};
  auto front = [&](Paragraphs paragraphs) {
    ExportModel m = model(Style::Manuscript, blocks);
    m.settings.paragraphs = paragraphs;
    // The package is a temporary and part returns a reference into it. That is sound here because
    // between copies the excerpt before the full expression ends; keeping the reference in a
    // variable would leave it dangling.
    return between(part(epub::build_at(m, kNow), "OEBPS/front.xhtml"), "class=\"front\">\n", "</section>");
  };
  // In the English convention "first" marks a paragraph or dialogue line that opens a run: a at
  // the start, c after the scene heading, d after the break. b follows a, so it has the dialogue
  // class alone. A dialogue line gets its dash and no-break space from the writer, not from the
  // model.
  EXPECT_EQ(front(Paragraphs::English),
            "<p class=\"first\">a</p>\n<p class=\"dialogue\">\u2014\u00A0b</p>\n<h3 class=\"scene\">Scene 2 / Dawn</h3>\n"
            "<p class=\"dialogue first\">\u2014\u00A0c</p>\n<p class=\"scene-break\">* * *</p>\n<p class=\"first\">d</p>\n");
  // These conventions treat opening paragraphs like the others, so the class must be absent
  // altogether, from dialogue lines as well.
  for (Paragraphs other : {Paragraphs::French, Paragraphs::Block}) {
    EXPECT_EQ(front(other).find("first"), std::string::npos);
  }
  // A carriage return and line feed together make one break, not two, and the tab passes through
  // unchanged.
  EXPECT_EQ(epub::run_html(exports::Run{"a\r\nb\tc", false, false}), "a<br/>b\tc");
  EXPECT_EQ(epub::run_html(exports::Run{"<x>", true, true}), "<strong><em>&lt;x&gt;</em></strong>");
  // With both a label and a title, a part heading wraps each in a span so they can be styled
  // apart; with one of them blank, as in the scene below, the text stands bare.
  EXPECT_EQ(epub::heading_html(Role::Part, "Part I", "Storm"),
            "<h1 class=\"part\"><span class=\"label\">Part I</span><span class=\"title\">Storm</span></h1>\n");
  EXPECT_EQ(epub::heading_html(Role::Scene, "", "Dawn"), "<h3 class=\"scene\">Dawn</h3>\n");
}

// The language tag picks the fixed words ("Sommaire", "roman") by its primary language, so fr-CA
// gets the French ones, while the full tag is kept in the lang attributes.
TEST(Epub, FrenchTitlePageAndLanguages) {
  ExportModel m = model(Style::Book, {}, true);
  m.language = "fr-CA";
  m.author = "  Ana Lima ";
  Package p = epub::build_at(m, kNow);
  EXPECT_NE(part(p, "OEBPS/nav.xhtml").find("lang=\"fr-CA\" xml:lang=\"fr-CA\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                                            "<title>Sommaire</title>"),
            std::string::npos);
  EXPECT_EQ(between(part(p, "OEBPS/title.xhtml"), "class=\"titlepage\">\n", "</section>"),
            "<p class=\"author\">Ana Lima</p>\n<h1 class=\"book-title\">Nuit</h1>\n<p class=\"kind\">roman</p>\n");
  // A blank language falls back to English in both the tag and the fixed words. A blank author
  // drops the creator element, leaving its empty line between title and language, and drops the
  // author line from the title page.
  m.language = " ";
  m.author = " ";
  p = epub::build_at(m, kNow);
  EXPECT_NE(part(p, "OEBPS/nav.xhtml").find("<title>Contents</title>"), std::string::npos);
  EXPECT_NE(part(p, "OEBPS/content.opf").find("xml:lang=\"en\""), std::string::npos);
  EXPECT_NE(part(p, "OEBPS/content.opf").find("</dc:title>\n\n<dc:language>en</dc:language>"), std::string::npos);
  EXPECT_EQ(part(p, "OEBPS/title.xhtml").find("author"), std::string::npos);
  // An underscore, as locale names have it, becomes the hyphen that language tags need.
  m.language = "fr_BE";
  EXPECT_NE(part(epub::build_at(m, kNow), "OEBPS/content.opf").find("<dc:language>fr-BE</dc:language>"),
            std::string::npos);
}

// The package document's metadata elements whose property starts with `prefix`, as
// "property=value" lines.
std::vector<std::string> metadata(const Package& p, const std::string& prefix) {
  std::vector<std::string> out;
  const std::string& opf = part(p, "OEBPS/content.opf");
  // The prefix goes into the expression as a pattern, so special characters in it would need
  // escaping. It may also be a complete property name, since what follows it can be empty. Values
  // are taken up to the next "<", in their escaped form.
  std::regex meta("<meta property=\"(" + prefix + "[^\"]*)\">([^<]*)</meta>");
  for (std::sregex_iterator it(opf.begin(), opf.end(), meta), end; it != end; ++it) {
    out.push_back((*it)[1].str() + "=" + (*it)[2].str());
  }
  return out;
}

// A heading with neither label nor title, or a title page under a blank title, leaves an empty
// heading in the text, and the conformance claim is then withheld. One filled field is enough: the
// chapter with no label but the title "Rain" passes. A blank book title does no harm without a
// title page.
TEST(Epub, AccessibilityMetadataSaysWhatTheBookOffers) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    bool title_page;
    std::string title;
    bool headings;  // structural navigation declared
    bool meets;     // the conformance claimed
  };
  const std::vector<Case> cases = {
      {"a book of chapters", {heading(Role::Part, "I"), heading(Role::Chapter, "", "Rain"), para("a")}, true, "Nuit",
       true, true},
      {"a book with no heading", {para("a")}, false, "Nuit", false, true},
      {"a blank title with no title page", {para("a")}, false, " ", false, true},
      {"a chapter heading left blank", {heading(Role::Chapter, "1"), heading(Role::Chapter, " ", ""), para("a")}, false,
       "Nuit", true, false},
      {"a scene heading left blank", {heading(Role::Chapter, "1"), heading(Role::Scene, "", "")}, false, "Nuit", true,
       false},
      {"a title page under a blank title", {para("a")}, true, "  ", false, false},
  };
  for (const auto& c : cases) {
    ExportModel m = model(Style::Book, c.blocks, c.title_page);
    m.title = c.title;
    Package p = epub::build_at(m, kNow);
    std::vector<std::string> offered = {"schema:accessMode=textual", "schema:accessModeSufficient=textual",
                                        "schema:accessibilityFeature=tableOfContents",
                                        "schema:accessibilityFeature=readingOrder"};
    // The order counts in the comparison: structural navigation belongs between the reading order
    // and the hazard.
    if (c.headings) offered.push_back("schema:accessibilityFeature=structuralNavigation");
    offered.push_back("schema:accessibilityHazard=none");
    std::vector<std::string> schema = metadata(p, "schema:");
    // The extra element is the summary, which comes last and is checked separately. A book with
    // headings gives 6 + 1 = 7 elements, one without gives 5 + 1 = 6. This must stop the test on
    // failure, because end() - 1 and back() need a non-empty vector.
    ASSERT_EQ(schema.size(), offered.size() + 1) << c.what;
    EXPECT_EQ(std::vector<std::string>(schema.begin(), schema.end() - 1), offered) << c.what;
    EXPECT_EQ(schema.back().rfind("schema:accessibilitySummary=Text alone: ", 0), 0u) << c.what;
    // The summary claims the conformance exactly when the package does.
    EXPECT_EQ(schema.back().find("WCAG 2.2 level AA") != std::string::npos, c.meets) << c.what;
    // Stays empty when the book does not conform, so the comparison also proves that no conformsTo
    // element was written.
    std::vector<std::string> claim;
    if (c.meets) claim.push_back("dcterms:conformsTo=EPUB Accessibility 1.1 - WCAG 2.2 Level AA");
    EXPECT_EQ(metadata(p, "dcterms:conformsTo"), claim) << c.what;
    EXPECT_EQ(epub::meets_wcag_aa(m), c.meets) << c.what;
  }
  ExportModel french = model(Style::Book, {heading(Role::Chapter, "1"), para("a")});
  french.language = "fr-CA";
  std::vector<std::string> schema = metadata(epub::build_at(french, kNow), "schema:accessibilitySummary");
  ASSERT_EQ(schema.size(), 1u);
  EXPECT_EQ(schema[0], "schema:accessibilitySummary=Texte seul\u00A0: ni image, ni son, ni vidéo, et aucun danger. "
                       "Un sommaire mène dans le texte, qui suit son ordre de lecture. "
                       "Cette publication est conforme à EPUB Accessibility 1.1, niveau AA des WCAG 2.2.");
}

TEST(Epub, EveryStructuralTypeHasItsAriaRole) {
  // The roles of the types we write; a type without one here (the title page, the body
  // matter) has none to match.
  const std::map<std::string, std::string> roles = {{"part", "doc-part"}, {"chapter", "doc-chapter"}, {"toc", "doc-toc"}};
  ExportModel m = model(Style::Book, {para("front"), heading(Role::Part, "I"), heading(Role::Chapter, "1"), para("a")}, true);
  std::map<std::string, int> seen;
  // The third group is the rest of the tag after epub:type, so a role is found only when it is
  // written after the type.
  std::regex typed("<(\\w+) epub:type=\"([^\"]+)\"([^>]*)>");
  for (const auto& entry : epub::build_at(m, kNow)) {
    if (entry.name.find(".xhtml") == std::string::npos) continue;
    for (std::sregex_iterator it(entry.data.begin(), entry.data.end(), typed), end; it != end; ++it) {
      std::string type = (*it)[2], rest = (*it)[3];
      ++seen[type];
      auto role = roles.find(type);
      // A type outside the map must carry no role at all; one in the map must carry exactly the
      // role paired with it.
      if (role == roles.end()) {
        EXPECT_EQ(rest.find("role="), std::string::npos) << entry.name << ": " << it->str();
      } else {
        EXPECT_NE(rest.find(" role=\"" + role->second + "\""), std::string::npos) << entry.name << ": " << it->str();
      }
    }
  }
  // Guards the loop above, which would pass if the expression matched nothing. The model gives
  // five XHTML documents (navigation, title page, front, part, chapter), and each type is expected
  // once.
  EXPECT_EQ(seen, (std::map<std::string, int>{{"bodymatter", 1}, {"chapter", 1}, {"part", 1}, {"titlepage", 1}, {"toc", 1}}));
}

// The contrast of a colour "#rrggbb" against white, by the formula WCAG defines.
double contrast_on_white(const std::string& hex) {
  double luminance = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    // Skips the "#" and reads two hex digits per channel: for i = 1 that is characters 3 and 4.
    // Dividing by 255 brings the value into 0 to 1.
    double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    // Undoes the sRGB curve, as luminance is a weighted sum of linear light. For 8e, 142 / 255 =
    // 0.557 becomes about 0.271.
    c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    luminance += weights[i] * c;
  }
  // White has luminance 1, hence 1.05 on top. Black gives 1.05 / 0.05 = 21 and white itself gives
  // 1.
  return 1.05 / (luminance + 0.05);
}

TEST(Epub, EveryTextColourReadsAtFourAndAHalfToOne) {
  // Tries the helper on a known colour first, so that a mistake in the formula shows here and not
  // as a wrong verdict on the stylesheet.
  EXPECT_NEAR(contrast_on_white("#8e8e8a"), 3.29, 0.01);  // the PDF's grey, too light for a page of text
  std::string css = epub::stylesheet(Settings{});
  std::regex colour("color: (#[0-9a-fA-F]{6})");
  int colours = 0;
  for (std::sregex_iterator it(css.begin(), css.end(), colour), end; it != end; ++it, ++colours) {
    EXPECT_GE(contrast_on_white((*it)[1]), 4.5) << it->str();
  }
  // The loop checks just what the expression finds, so the count reveals a colour that was added,
  // removed or written in another form; the next line rules out rgb() notation.
  EXPECT_EQ(colours, 6);
  EXPECT_EQ(css.find("color: rgb"), std::string::npos);
}

// The identifier is derived from the title alone, so exporting a book again keeps its identity for
// reading systems, while renaming it gives a new one. The literal values pin the derivation:
// changing it would give books already exported a different identifier.
TEST(Epub, IdentifierFollowsTheTrimmedTitle) {
  EXPECT_EQ(epub::identifier("abc"), "urn:uuid:e71fa219-0541-874b-8b7e-bb2d468f71e6");
  EXPECT_EQ(epub::identifier(""), "urn:uuid:cbf29ce4-8422-8325-ac62-272e07bb0142");
  EXPECT_EQ(epub::identifier("  abc "), epub::identifier("abc"));
}

// One Settings value is changed step by step, so later checks inherit earlier choices: the last
// stylesheet still has the Mono face.
TEST(Epub, StylesheetByFaceConventionAndSpacing) {
  Settings s;
  std::string css = epub::stylesheet(s);
  std::size_t lines = 0;
  for (char c : css) lines += c == '\n';
  EXPECT_EQ(lines, 63u);
  EXPECT_NE(css.find("  font-family: \"Literata\", Georgia, \"Times New Roman\", serif;\n"), std::string::npos);
  EXPECT_NE(css.find("/* paragraphs: indented, the first of a run flush */\n"
                     "p { margin: 0 0 0em 0; text-indent: 1.5em; orphans: 2; widows: 2; }\n"),
            std::string::npos);
  // Block paragraphs are told apart by the space below them instead of an indent, so dialogue must
  // lose its indent too.
  s.paragraphs = Paragraphs::Block;
  s.face = Face::Mono;
  css = epub::stylesheet(s);
  EXPECT_NE(css.find("p { margin: 0 0 0.45em 0; text-indent: 0; orphans: 2; widows: 2; }"), std::string::npos);
  EXPECT_NE(css.find("p.dialogue { text-indent: 0; }"), std::string::npos);
  EXPECT_NE(css.find("\"iA Writer Duo S\", \"Courier New\", Courier, monospace;"), std::string::npos);
  s.paragraphs = Paragraphs::French;
  s.spacing = Spacing::Airy;
  EXPECT_NE(epub::stylesheet(s).find("/* paragraphs: all indented */\np { margin: 0 0 0.9em 0; text-indent: 1.5em;"),
            std::string::npos);
}

}  // namespace
}  // namespace velnor::exports
