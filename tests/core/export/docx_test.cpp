// The DOCX package: its parts, the body of each look, runs, heads and styles.
#include <gtest/gtest.h>

#include "export/docx.hpp"
#include "export_fixtures.hpp"

namespace velnor::exports {
namespace {

using namespace test;
// Builds DOCX packages in memory from small models and compares their XML parts as text, since
// Word readers depend on exact element names and order. A model goes into docx::build_at, part
// picks one entry of the package, and between or find narrows it to the piece under test. The
// fixed time keeps the output the same on each run. Expected strings hold the exact markup, so a
// change in the writer's element order or spacing shows up here even where a reader would see no
// difference.
const std::string kNow = "2025-03-07T09:05:00Z";

// Cuts out the body up to the closing section. That section opens with a header reference, while
// the one ending a title page opens with the page size, so the cut does not stop early at a title
// page.
std::string body_of(const ExportModel& m) {
  return between(part(docx::build_at(m, kNow), "word/document.xml"), "<w:body>", "<w:sectPr><w:header");
}

TEST(Docx, PackagePartsByStyle) {
  Package book = docx::build_at(model(Style::Book), kNow);
  Package ms = docx::build_at(model(Style::Manuscript), kNow);
  EXPECT_EQ(names(book), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                                   "word/_rels/document.xml.rels", "word/styles.xml",
                                                   "word/settings.xml", "word/fontTable.xml", "word/header1.xml",
                                                   "word/footer1.xml", "docProps/core.xml", "docProps/app.xml"}));
  // One part fewer than the book: the manuscript has no footer, as its page number sits in the
  // header.
  EXPECT_EQ(names(ms).size(), 10u);
  for (const auto& e : book) EXPECT_FALSE(e.stored) << e.name;
  // Pins the length alone, so an edit that keeps the length would pass here.
  EXPECT_EQ(part(book, "_rels/.rels").size(), 589u);
  EXPECT_NE(part(book, "[Content_Types].xml").find("/word/footer1.xml"), std::string::npos);
  // A part that is declared or linked but absent makes a package invalid, so the footer must be
  // missing from the content types and the relationships as well as from the part list.
  EXPECT_EQ(part(ms, "[Content_Types].xml").find("footer"), std::string::npos);
  EXPECT_NE(part(book, "word/_rels/document.xml.rels").find("rIdFooter"), std::string::npos);
  EXPECT_EQ(part(ms, "word/_rels/document.xml.rels").find("rIdFooter"), std::string::npos);
  EXPECT_NE(part(book, "word/settings.xml").find("<w:autoHyphenation/>"), std::string::npos);
  EXPECT_EQ(part(ms, "word/settings.xml").find("autoHyphenation"), std::string::npos);
  // The XML declaration is 55 characters long, so the comparison starts at the newline after it.
  // The word count is exact here, 1234, unlike the rounded line on a title page.
  EXPECT_EQ(part(book, "docProps/app.xml").substr(55),
            "\n<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
            "<Application>Velnor</Application><Words>1234</Words></Properties>");
  const std::string& core = part(book, "docProps/core.xml");
  EXPECT_NE(core.find("<dc:creator>Ana Lima</dc:creator><cp:lastModifiedBy>Ana Lima</cp:lastModifiedBy>"
                      "<dc:language>en</dc:language><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + kNow),
            std::string::npos);
  // An author of spaces counts as none, and the creator element is left out rather than written
  // blank.
  ExportModel anonymous = model(Style::Book);
  anonymous.author = "  ";
  EXPECT_EQ(part(docx::build_at(anonymous, kNow), "docProps/core.xml").find("creator"), std::string::npos);
}

// A reader that lacks the face chooses one of its kind from the font table, which every
// package declares and links from its document.
TEST(Docx, TheFontTableGivesTheFaceItsKind) {
  // The first case asks for Sans in a manuscript and still gets Courier Prime, because that look
  // overrides the face. The alternate name, family and pitch are what a reader has to go by when
  // the named font is not installed.
  struct Case {
    Style style;
    Face face;
    const char* entry;
  } cases[] = {
      {Style::Manuscript, Face::Sans,
       "<w:font w:name=\"Courier Prime\"><w:altName w:val=\"Courier New\"/><w:family w:val=\"modern\"/>"
       "<w:pitch w:val=\"fixed\"/></w:font>"},
      {Style::Book, Face::Machine,
       "<w:font w:name=\"Courier Prime\"><w:altName w:val=\"Courier New\"/><w:family w:val=\"modern\"/>"
       "<w:pitch w:val=\"fixed\"/></w:font>"},
      {Style::Book, Face::Mono,
       "<w:font w:name=\"iA Writer Duo S\"><w:altName w:val=\"Courier New\"/><w:family w:val=\"modern\"/>"
       "<w:pitch w:val=\"fixed\"/></w:font>"},
      {Style::Book, Face::Serif,
       "<w:font w:name=\"Literata\"><w:altName w:val=\"Times New Roman\"/><w:family w:val=\"roman\"/>"
       "<w:pitch w:val=\"variable\"/></w:font>"},
      {Style::Book, Face::Slab,
       "<w:font w:name=\"Bitter\"><w:altName w:val=\"Times New Roman\"/><w:family w:val=\"roman\"/>"
       "<w:pitch w:val=\"variable\"/></w:font>"},
      {Style::Book, Face::Sans,
       "<w:font w:name=\"Inter\"><w:altName w:val=\"Arial\"/><w:family w:val=\"swiss\"/>"
       "<w:pitch w:val=\"variable\"/></w:font>"},
  };
  for (const auto& c : cases) {
    ExportModel m = model(c.style);
    m.settings.face = c.face;
    Package package = docx::build_at(m, kNow);
    // The whole part is compared, so the table must declare exactly one font.
    EXPECT_EQ(part(package, "word/fontTable.xml"),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:fonts xmlns:w=\""
                          "http://schemas.openxmlformats.org/wordprocessingml/2006/main\">") +
                  c.entry + "</w:fonts>")
        << c.entry;
    // A part needs a content type here and a relationship below; with either missing, a reader
    // cannot make use of the font table.
    EXPECT_NE(part(package, "[Content_Types].xml")
                  .find("<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/vnd.openxmlformats-"
                        "officedocument.wordprocessingml.fontTable+xml\"/>"),
              std::string::npos);
    EXPECT_NE(part(package, "word/_rels/document.xml.rels")
                  .find("<Relationship Id=\"rIdFontTable\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                        "2006/relationships/fontTable\" Target=\"fontTable.xml\"/>"),
              std::string::npos);
  }
}

TEST(Docx, EmptyBodiesAndTitlePages) {
  // Sizes are in twentieths of a point: A4, 210 by 297 mm, is 11906 by 16838, and a 25 mm margin
  // is 1417. With no header reference in this section, the title page shows no running head.
  const std::string ms_setup = "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1417\" "
                               "w:right=\"1417\" w:bottom=\"1417\" w:left=\"1417\" w:header=\"708\" "
                               "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  // An empty model still gives one empty paragraph before the closing section.
  EXPECT_EQ(body_of(model(Style::Manuscript)), "<w:p/>");
  std::string document = part(docx::build_at(model(Style::Manuscript), kNow), "word/document.xml");
  EXPECT_NE(document.find("<w:body><w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/>"
                          "<w:pgSz"),
            std::string::npos);
  // Numbering starts at 1 in the closing section, so a title page before it does not count.
  EXPECT_NE(document.find("<w:pgNumType w:start=\"1\"/></w:sectPr></w:body></w:document>"), std::string::npos);

  ExportModel ms = model(Style::Manuscript, {}, true);
  ms.author = " ";
  // The blank author leaves an empty run in the first paragraph and no "by" line further down. The
  // word count comes last and carries the section properties, because a section is ended by the
  // properties in its last paragraph.
  EXPECT_EQ(body_of(ms),
            "<w:p><w:pPr><w:pStyle w:val=\"TitleMeta\"/></w:pPr><w:r></w:r></w:p>"
            "<w:p><w:pPr><w:pStyle w:val=\"Title\"/><w:spacing w:before=\"2835\"/></w:pPr><w:r><w:t "
            "xml:space=\"preserve\">Nuit</w:t></w:r></w:p>"
            "<w:p><w:pPr><w:pStyle w:val=\"Subtitle\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a novel</w:t></w:r>"
            "</w:p><w:p><w:pPr><w:pStyle w:val=\"TitleMeta\"/><w:spacing w:before=\"2835\"/><w:jc "
            "w:val=\"center\"/>" + ms_setup + "</w:pPr><w:r><w:t xml:space=\"preserve\">About 1,200 words</w:t></w:r></w:p>");

  ExportModel fr = model(Style::Manuscript, {}, true);
  fr.language = "fr-FR";
  std::string french = body_of(fr);
  EXPECT_NE(french.find(">roman<"), std::string::npos);
  // Here the author line sits between the subtitle and the word count, with its own space above.
  EXPECT_NE(french.find("<w:spacing w:before=\"480\"/></w:pPr><w:r><w:t xml:space=\"preserve\">par Ana Lima<"),
            std::string::npos);
  EXPECT_NE(french.find("Environ 1\u00A0200 mots"), std::string::npos);

  std::string book = body_of(model(Style::Book, {}, true));
  // The result 0 means the body starts with this text: in a book the author stands above the
  // title, and the large space goes on the author's paragraph.
  EXPECT_EQ(book.find("<w:p><w:pPr><w:pStyle w:val=\"TitleMeta\"/><w:spacing w:before=\"3005\" w:after=\"390\"/>"
                      "</w:pPr><w:r><w:t xml:space=\"preserve\">Ana Lima</w:t></w:r></w:p><w:p><w:pPr><w:pStyle "
                      "w:val=\"Title\"/></w:pPr>"),
            0u);
  // With no word count in this look, the subtitle is the last paragraph and ends the title page's
  // section.
  EXPECT_NE(book.find("<w:pStyle w:val=\"Subtitle\"/><w:sectPr><w:pgSz w:w=\"7370\""), std::string::npos);
  EXPECT_EQ(book.find("by "), std::string::npos);
  EXPECT_EQ(book.find("About"), std::string::npos);
  ExportModel nameless = model(Style::Book, {}, true);
  nameless.author = "";
  // Without an author the title comes first, so the large space moves to it and the page keeps its
  // top distance.
  EXPECT_EQ(body_of(nameless).find("<w:p><w:pPr><w:pStyle w:val=\"Title\"/><w:spacing w:before=\"3005\"/>"), 0u);
}

TEST(Docx, RunsKeepBreaksTabsAndMarks) {
  // A carriage return with its line feed is one break, not two.
  EXPECT_EQ(docx::run("a\r\nb", false, false, std::nullopt),
            "<w:r><w:t xml:space=\"preserve\">a</w:t><w:br/><w:t xml:space=\"preserve\">b</w:t></w:r>");
  // A final newline keeps its break, with no empty text element after it.
  EXPECT_EQ(docx::run("a\n", false, false, std::nullopt), "<w:r><w:t xml:space=\"preserve\">a</w:t><w:br/></w:r>");
  EXPECT_EQ(docx::run("a\tb", false, false, std::nullopt),
            "<w:r><w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t xml:space=\"preserve\">b</w:t></w:r>");
  // The first 48 characters end exactly with the closing rPr. Bold and italic are written twice,
  // as the Cs forms apply to complex scripts.
  EXPECT_EQ(docx::run("x", true, true, std::nullopt).substr(0, 48), "<w:r><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/></w:rPr>");
  EXPECT_EQ(docx::run("", false, false, std::nullopt), "<w:r></w:r>");
  EXPECT_EQ(docx::run("I", false, false, "HeadingLabel"),
            "<w:r><w:rPr><w:rStyle w:val=\"HeadingLabel\"/></w:rPr><w:t xml:space=\"preserve\">I</w:t></w:r>");
  // The control character is dropped, because XML 1.0 cannot carry it even when escaped.
  EXPECT_EQ(docx::run("<&>\x01", false, false, std::nullopt), "<w:r><w:t xml:space=\"preserve\">&lt;&amp;&gt;</w:t></w:r>");
}

TEST(Docx, OpeningParagraphsByLookAndConvention) {
  // Nine blocks that put a paragraph or a line of dialogue at the start of the text and after a
  // scene heading, a scene break and a chapter heading, plus some that follow other text.
  std::vector<Block> blocks = {para("a"), para("b"), heading(Role::Scene, "Scene 2", "Dawn"), line("c"), para("d"),
                               Block{SceneBreak{}}, para("e"), heading(Role::Chapter, "Chapter 3", "The Storm"),
                               para("f")};
  // Lists the paragraph styles of a body in order, so that a whole convention can be compared as
  // one short list.
  auto styles_in = [&](Style style, Paragraphs paragraphs) {
    ExportModel m = model(style, blocks);
    m.settings.paragraphs = paragraphs;
    std::string body = body_of(m);
    std::vector<std::string> out;
    for (std::size_t at = body.find("<w:pStyle w:val=\""); at != std::string::npos;
         at = body.find("<w:pStyle w:val=\"", at + 1)) {
      // 17 is the length of the text searched for, so start lands on the first letter of the style
      // name.
      std::size_t start = at + 17;
      std::string id = body.substr(start, body.find('"', start) - start);
      // A line of dialogue whose style is directly followed by a zero first-line indent is
      // reported as Dialogue0. The 24 is the length of that indent element, and the + 2 steps over
      // the end of the style element.
      if (id == "Dialogue" && body.compare(body.find("/>", start) + 2, 24, "<w:ind w:firstLine=\"0\"/>") == 0) id += "0";
      out.push_back(id);
    }
    return out;
  };
  // In an English book, a paragraph that opens the text or follows a heading or scene break gets
  // its own style. Dialogue in that place keeps its style and loses the indent directly, so d,
  // which follows the dialogue, is plain BodyText again.
  EXPECT_EQ(styles_in(Style::Book, Paragraphs::English),
            (std::vector<std::string>{"FirstParagraph", "BodyText", "Heading3", "Dialogue0", "BodyText", "SceneBreak",
                                      "FirstParagraph", "Heading2", "FirstParagraph"}));
  // The French and block conventions and the manuscript treat an opening like other paragraphs, so
  // the list has neither FirstParagraph nor Dialogue0.
  std::vector<std::string> plain = {"BodyText", "BodyText", "Heading3", "Dialogue", "BodyText", "SceneBreak",
                                    "BodyText", "Heading2", "BodyText"};
  EXPECT_EQ(styles_in(Style::Book, Paragraphs::French), plain);
  EXPECT_EQ(styles_in(Style::Book, Paragraphs::Block), plain);
  EXPECT_EQ(styles_in(Style::Manuscript, Paragraphs::English), plain);

  std::string book = body_of(model(Style::Book, blocks));
  EXPECT_NE(book.find("<w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Scene 2 / Dawn</w:t>"),
            std::string::npos);
  // A chapter's label and title share one heading paragraph, split by a break inside it, so they
  // form a single entry in an outline; the label has a character style of its own.
  EXPECT_NE(book.find("<w:pStyle w:val=\"Heading2\"/><w:pageBreakBefore/></w:pPr><w:r><w:rPr><w:rStyle "
                      "w:val=\"HeadingLabel\"/></w:rPr><w:t xml:space=\"preserve\">Chapter 3</w:t></w:r><w:r><w:br/>"
                      "</w:r><w:r><w:t xml:space=\"preserve\">The Storm</w:t></w:r></w:p>"),
            std::string::npos);
  // The dialogue dash is a separate run, joined to the text by a no-break space so it cannot be
  // left alone at a line's end.
  EXPECT_NE(book.find("<w:r><w:t xml:space=\"preserve\">\u2014\u00A0</w:t></w:r><w:r><w:t xml:space=\"preserve\">c<"),
            std::string::npos);
  EXPECT_NE(book.find(">* * *<"), std::string::npos);
  EXPECT_NE(body_of(model(Style::Manuscript, blocks)).find("<w:pStyle w:val=\"SceneBreak\"/></w:pPr><w:r><w:t "
                                                           "xml:space=\"preserve\">#</w:t>"),
            std::string::npos);
  // The slash appears when both label and title are present, so a missing label leaves the title
  // alone.
  EXPECT_EQ(docx::scene_title("", "Dawn"), "Dawn");
  EXPECT_EQ(docx::scene_title("", ""), "");
  // A heading without text still gives its paragraph and its page break, but no run.
  EXPECT_EQ(body_of(model(Style::Book, {heading(Role::Part, "", "")})),
            "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:pageBreakBefore/></w:pPr></w:p>");
}

TEST(Docx, RunningHeadsAndFooter) {
  auto header = [](const ExportModel& m) {
    return between(part(docx::build_at(m, kNow), "word/header1.xml"), "<w:pStyle w:val=\"Header\"/></w:pPr>", "</w:p>");
  };
  // A page number is a field in five runs. The 1 between separate and end is the stored result,
  // which a reader replaces with the real number.
  const std::string field =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r>"
      "<w:fldChar w:fldCharType=\"end\"/></w:r>";
  // The name comes from the author's last word when the surname is empty, and the title is set in
  // capitals.
  ExportModel ete = model(Style::Manuscript);
  ete.title = "Été";
  ete.surname = "";
  ete.author = "Ana  Lima ";
  EXPECT_EQ(header(ete), "<w:r><w:t xml:space=\"preserve\">Lima / ÉTÉ / </w:t></w:r>" + field);
  // With no name at all, its slash goes too, so the head does not open with a separator.
  ete.author = "";
  EXPECT_EQ(header(ete), "<w:r><w:t xml:space=\"preserve\">ÉTÉ / </w:t></w:r>" + field);
  // A book's head has the title in its own case, escaped for XML, and no page number; that field
  // stands alone in the footer.
  ExportModel book = model(Style::Book);
  book.title = "Tom & Été";
  EXPECT_EQ(header(book), "<w:r><w:t xml:space=\"preserve\">Tom &amp; Été</w:t></w:r>");
  EXPECT_EQ(between(part(docx::build_at(book, kNow), "word/footer1.xml"), "</w:pPr>", "</w:p>"), field);
}

TEST(Docx, PageSetupByStyle) {
  struct Case {
    const char* what;
    Style style;
    PageSize size;
    Face face;
    Paragraphs paragraphs;
    Spacing spacing;
    std::string expect;  // substring of word/document.xml or word/styles.xml
    const char* part;
  };
  // Lengths are in twentieths of a point and font sizes in half-points: the book page is 130 by
  // 200 mm, or 7370 by 11339, Letter is 12240 by 15840, and a size of 24 is 12 pt. Several cases
  // set options that the look must ignore, such as Letter for a book, or Sans and block paragraphs
  // for a manuscript.
  const std::vector<Case> cases = {
      {"book ignores the page size", Style::Book, PageSize::Letter, Face::Serif, Paragraphs::English, Spacing::Tight,
       "<w:pgSz w:w=\"7370\" w:h=\"11339\"/><w:pgMar w:top=\"879\" w:right=\"794\" w:bottom=\"964\" w:left=\"794\" "
       "w:header=\"283\" w:footer=\"363\" w:gutter=\"0\"/>",
       "word/document.xml"},
      {"a letter manuscript", Style::Manuscript, PageSize::Letter, Face::Serif, Paragraphs::English, Spacing::Tight,
       "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1417\"", "word/document.xml"},
      {"a manuscript is in Courier Prime", Style::Manuscript, PageSize::A4, Face::Sans, Paragraphs::Block,
       Spacing::Airy,
       "<w:rFonts w:ascii=\"Courier Prime\" w:hAnsi=\"Courier Prime\" w:eastAsia=\"Courier Prime\" w:cs=\"Courier "
       "Prime\"/><w:color w:val=\"1A1A1A\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>",
       "word/styles.xml"},
      {"a manuscript indents whatever the convention", Style::Manuscript, PageSize::A4, Face::Sans, Paragraphs::Block,
       Spacing::Airy, "<w:spacing w:after=\"0\"/><w:ind w:firstLine=\"720\"/></w:pPr>", "word/styles.xml"},
      {"book block tight", Style::Book, PageSize::A4, Face::Serif, Paragraphs::Block, Spacing::Tight,
       "<w:spacing w:after=\"95\"/><w:ind w:firstLine=\"0\"/><w:jc w:val=\"both\"/>", "word/styles.xml"},
      {"book french airy", Style::Book, PageSize::A4, Face::Serif, Paragraphs::French, Spacing::Airy,
       "<w:spacing w:after=\"189\"/><w:ind w:firstLine=\"315\"/>", "word/styles.xml"},
      {"the mono face keeps its spaces", Style::Book, PageSize::A4, Face::Mono, Paragraphs::English, Spacing::Normal,
       "<w:rFonts w:ascii=\"iA Writer Duo S\" w:hAnsi=\"iA Writer Duo S\" w:eastAsia=\"iA Writer Duo S\" w:cs=\"iA "
       "Writer Duo S\"/>",
       "word/styles.xml"},
      {"a dialogue style has no properties", Style::Book, PageSize::A4, Face::Serif, Paragraphs::English,
       Spacing::Normal,
       "<w:style w:type=\"paragraph\" w:styleId=\"Dialogue\"><w:name w:val=\"Dialogue\"/><w:basedOn "
       "w:val=\"BodyText\"/><w:qFormat/></w:style>",
       "word/styles.xml"},
      {"manuscript headings space", Style::Manuscript, PageSize::A4, Face::Serif, Paragraphs::English, Spacing::Normal,
       "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
       "<w:next w:val=\"FirstParagraph\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:pageBreakBefore/>"
       "<w:spacing w:before=\"4025\" w:after=\"480\"/><w:jc w:val=\"center\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
       "</w:style>",
       "word/styles.xml"},
      {"book label style", Style::Book, PageSize::A4, Face::Serif, Paragraphs::English, Spacing::Normal,
       "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"HeadingLabel\"><w:name w:val=\"Heading Label\"/>"
       "<w:qFormat/><w:rPr><w:color w:val=\"8E8E8A\"/><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/></w:rPr></w:style>",
       "word/styles.xml"},
      {"a footer style in both looks", Style::Manuscript, PageSize::A4, Face::Serif, Paragraphs::English,
       Spacing::Normal,
       "<w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name w:val=\"footer\"/><w:basedOn w:val=\"Normal\"/>"
       "<w:qFormat/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"center\"/>"
       "</w:pPr><w:rPr><w:color w:val=\"9A9A96\"/><w:sz w:val=\"15\"/><w:szCs w:val=\"15\"/></w:rPr></w:style>"
       "</w:styles>",
       "word/styles.xml"},
  };
  for (const auto& c : cases) {
    ExportModel m = model(c.style);
    m.settings.page_size = c.size;
    m.settings.face = c.face;
    m.settings.paragraphs = c.paragraphs;
    m.settings.spacing = c.spacing;
    // Looks for a substring, so a case fixes its own piece of the part, including the order of
    // elements in it, and leaves the rest free.
    EXPECT_NE(part(docx::build_at(m, kNow), c.part).find(c.expect), std::string::npos) << c.what;
  }
}

TEST(Docx, LanguageOfThePackage) {
  // Returns the attributes of the first lang element in the styles, the language a reader uses for
  // spelling and hyphenation.
  auto lang_attrs = [](const char* tag) {
    ExportModel m = model(Style::Book);
    m.language = tag;
    return between(part(docx::build_at(m, kNow), "word/styles.xml"), "<w:lang ", "/>");
  };
  // A blank tag falls back to "en", while the right-to-left language stays the same whatever the
  // book's language is.
  EXPECT_EQ(lang_attrs(" "), "w:val=\"en\" w:eastAsia=\"en\" w:bidi=\"ar-SA\"");
  EXPECT_EQ(lang_attrs("fr-FR"), "w:val=\"fr-FR\" w:eastAsia=\"fr-FR\" w:bidi=\"ar-SA\"");
  EXPECT_EQ(lang_attrs("fr_BE"), "w:val=\"fr-BE\" w:eastAsia=\"fr-BE\" w:bidi=\"ar-SA\"");
  // This tag would close the attribute if it were written as given; it is not well formed, so "en"
  // takes its place.
  EXPECT_EQ(lang_attrs("\"><x"), "w:val=\"en\" w:eastAsia=\"en\" w:bidi=\"ar-SA\"");
}

}  // namespace
}  // namespace velnor::exports
