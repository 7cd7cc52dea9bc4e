// The PDF layout through the real typesetting helper and the embedded template: pages,
// heads and folios, title pages, first lines, faces, punctuation kept with its word,
// preview pages under any locale, and what happens when the helper fails. One helper
// serves the whole suite, as one serves the application.
#include <gtest/gtest.h>

#include <cairo.h>
#include <poppler.h>
#include <cstring>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <memory>
#include <regex>
#include <string_view>
#include <tuple>
#include <thread>

#include "export/file.hpp"
#include "export_fixtures.hpp"
#include "support/scratch_dir.hpp"
#include "tools.hpp"

namespace velnor::exports {
namespace {

using namespace test;

struct Layouts : ::testing::Test {
  static inline std::unique_ptr<Typesetter> helper;
  static void SetUpTestSuite() { helper = std::make_unique<Typesetter>(built_helper()); }
  static void TearDownTestSuite() { helper.reset(); }

  velnor::test::ScratchDir dir;

  // The PDF of the model, written to the scratch folder.
  std::filesystem::path pdf_of(const ExportModel& m, const std::string& name = "book.pdf") {
    auto laid = compile(*helper, m);
    EXPECT_TRUE(laid) << (laid ? "" : laid.error().message());
    std::filesystem::path path = dir / name;
    if (laid && *laid) write_file(path, (*laid)->pdf());
    return path;
  }
};

// Enough paragraphs to fill several pages.
std::vector<Block> pages_of_text(int paragraphs) {
  std::vector<Block> out;
  for (int i = 0; i < paragraphs; ++i) {
    out.push_back(para("Paragraph " + std::to_string(i) + " of the long night, when the rain came down on the roofs "
                       "of the town and nobody slept, because the river was rising under the bridges."));
  }
  return out;
}

std::vector<std::string> page_sizes(const std::filesystem::path& pdf) {
  ToolRun info = tool("pdfinfo -f 1 -l 999 " + quoted(pdf) + " 2>/dev/null");
  std::vector<std::string> out;
  std::regex size(R"(Page +\d+ size: +([\d.]+ x [\d.]+) pts)");
  for (std::sregex_iterator it(info.out.begin(), info.out.end(), size), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The left edge (pt) of the first word on a page that is `word`.
double left_of(const std::filesystem::path& pdf, int page, const std::string& word) {
  ToolRun box = tool("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + quoted(pdf) + " -");
  std::regex entry("<word xMin=\"([\\d.]+)\"[^>]*>" + word + "</word>");
  std::smatch m;
  if (!std::regex_search(box.out, m, entry)) return -1;
  return std::stod(m[1]);
}

TEST_F(Layouts, BookPagesAreThirteenByTwentyWhateverThePageSize) {
  for (PageSize size : {PageSize::A4, PageSize::Letter}) {
    ExportModel m = model(Style::Book, pages_of_text(30), true);
    m.settings.page_size = size;
    auto sizes = page_sizes(pdf_of(m));
    ASSERT_GE(sizes.size(), 3u);
    for (const auto& s : sizes) EXPECT_EQ(s, "368.504 x 566.929");
  }
  ExportModel letter = model(Style::Manuscript, {para("x")});
  letter.settings.page_size = PageSize::Letter;
  EXPECT_EQ(page_sizes(pdf_of(letter)), std::vector<std::string>{"612 x 792"});
  EXPECT_EQ(page_sizes(pdf_of(model(Style::Manuscript, {para("x")}))), std::vector<std::string>{"595.276 x 841.89"});
}

TEST_F(Layouts, FoliosStartAfterTheTitlePageAndOpeningsHaveNone) {
  std::vector<Block> blocks = pages_of_text(6);
  blocks.push_back(heading(Role::Chapter, "Chapter 1", "Rain"));
  for (auto& b : pages_of_text(20)) blocks.push_back(b);
  ExportModel m = model(Style::Book, blocks, true);
  auto pdf = pdf_of(m);
  // Title page: no head, no folio.
  EXPECT_EQ(letters_of(pdf_text(pdf, 1)), "ANALIMANuitanovel");
  // The first content page is page 1, with its head.
  std::string first = letters_of(pdf_text(pdf, 2));
  EXPECT_EQ(first.rfind("NUITParagraph0", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 9), "bridges.1") << first;
  // The chapter opens on a page of its own without head or foot.
  int opening = 0;
  for (int p = 2; p < 6 && !opening; ++p) {
    if (pdf_text(pdf, p).find("Chapter 1") != std::string::npos) opening = p;
  }
  ASSERT_GT(opening, 2);
  std::string opened = words_of(pdf_text(pdf, opening));
  EXPECT_EQ(opened.rfind("Chapter 1 Rain Paragraph 0", 0), 0u) << opened;
  EXPECT_EQ(letters_of(opened).find("NUIT"), std::string::npos) << opened;
  EXPECT_FALSE(std::regex_search(opened, std::regex(" \\d+$"))) << opened;
  std::string next = words_of(pdf_text(pdf, opening + 1));
  EXPECT_EQ(letters_of(next).rfind("NUIT", 0), 0u);
  EXPECT_EQ(next.substr(next.size() - std::to_string(opening).size() - 1), " " + std::to_string(opening)) << next;
  // Without a title page the first page of the file is page 1.
  std::string untitled = words_of(pdf_text(pdf_of(model(Style::Book, pages_of_text(6)), "plain.pdf"), 1));
  EXPECT_EQ(untitled.substr(untitled.size() - 2), " 1") << untitled;
}

TEST_F(Layouts, ManuscriptHeadsAndTitlePage) {
  struct Case {
    const char* what;
    std::string author, surname, language;
    std::uint64_t words;
    std::string title_page;  // the title page's words
    std::string head;        // the head of content page 3
  };
  const std::vector<Case> cases = {
      {"no author", "", "", "en", 1249, "NUIT a novel About 1,200 words", "NUIT / 3"},
      {"the author's last word", "Ana de la Cruz", "", "en", 1250,
       "Ana de la Cruz NUIT a novel by Ana de la Cruz About 1,300 words", "Cruz / NUIT / 3"},
      {"a surname in French", "Ana Lima", " Lima ", "fr-FR", 12345,
       "Ana Lima NUIT roman par Ana Lima Environ 12 300 mots", "Lima / NUIT / 3"},
  };
  for (const auto& c : cases) {
    ExportModel m = model(Style::Manuscript, pages_of_text(40), true);
    m.author = c.author;
    m.surname = c.surname;
    m.language = c.language;
    m.words = c.words;
    m.settings.face = Face::Sans;  // a manuscript is in Courier Prime whatever the face
    auto pdf = pdf_of(m);
    // The no-break space of the French grouping reads as a space.
    EXPECT_EQ(std::regex_replace(words_of(pdf_text(pdf, 1)), std::regex("\u00A0"), " "), c.title_page) << c.what;
    EXPECT_EQ(words_of(pdf_text(pdf, 4)).rfind(c.head, 0), 0u) << c.what << ": " << words_of(pdf_text(pdf, 4));
    std::string fonts = tool("pdffonts " + quoted(pdf)).out;
    EXPECT_NE(fonts.find("CourierPrime-Regular"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Inter"), std::string::npos) << fonts;
  }
}

TEST_F(Layouts, FirstLinesFlushOrIndented) {
  std::vector<Block> blocks = {heading(Role::Chapter, "One"), para("Alpha text."), para("Beta text."),
                               Block{SceneBreak{}}, para("Gamma text."), line("Delta text.")};
  struct Case {
    Paragraphs paragraphs;
    bool alpha_flush, beta_flush, gamma_flush;
  };
  for (const Case& c : {Case{Paragraphs::English, true, false, true}, Case{Paragraphs::French, false, false, false},
                        Case{Paragraphs::Block, true, true, true}}) {
    ExportModel m = model(Style::Book, blocks);
    m.settings.paragraphs = c.paragraphs;
    auto pdf = pdf_of(m);
    double margin = 1.4 / 2.54 * 72;
    auto flush = [&](const char* word) { return std::abs(left_of(pdf, 1, word) - margin) < 1.0; };
    EXPECT_EQ(flush("Alpha"), c.alpha_flush) << static_cast<int>(c.paragraphs) << " " << left_of(pdf, 1, "Alpha");
    EXPECT_EQ(flush("Beta"), c.beta_flush) << static_cast<int>(c.paragraphs) << " " << left_of(pdf, 1, "Beta");
    EXPECT_EQ(flush("Gamma"), c.gamma_flush) << static_cast<int>(c.paragraphs);
    if (!c.beta_flush) {
      EXPECT_NEAR(left_of(pdf, 1, "Beta") - margin, 1.5 * 10.5, 0.5);
    }
  }
  // In a manuscript every paragraph is indented by 1.27 cm.
  auto pdf = pdf_of(model(Style::Manuscript, blocks));
  EXPECT_NEAR(left_of(pdf, 1, "Alpha") - 2.5 / 2.54 * 72, 1.27 / 2.54 * 72, 0.5);
}

TEST_F(Layouts, EachFaceIsEmbeddedAndNothingElse) {
  struct Case {
    Face face;
    const char* font;
  };
  const std::vector<Case> cases = {{Face::Serif, "Literata"}, {Face::Sans, "Inter"}, {Face::Slab, "Bitter"},
                                   {Face::Mono, "iAWriterDuoS"}, {Face::Machine, "CourierPrime"}};
  for (const auto& c : cases) {
    ExportModel m = model(Style::Book,
                          {heading(Role::Part, "Part I", "Storm"), heading(Role::Chapter, "Chapter 1", "Rain"),
                           heading(Role::Scene, "Scene", "Dawn"),
                           Paragraph{{exports::Run{"plain "}, exports::Run{"italic ", true}, exports::Run{"bold ", false, true},
                                      exports::Run{"both", true, true}}}},
                          true);
    m.settings.face = c.face;
    std::string fonts = tool("pdffonts " + quoted(pdf_of(m))).out;
    for (const char* style : {"-Regular", "-Italic", "-Bold ", "-BoldItalic"}) {
      EXPECT_NE(fonts.find(std::string(c.font) + style), std::string::npos) << c.font << style << "\n" << fonts;
    }
    // Heads and labels in Geist, titles in Geist Serif; every font embedded.
    std::istringstream lines(fonts);
    std::string row;
    int rows = 0;
    while (std::getline(lines, row)) {
      if (++rows <= 2) continue;
      std::string name = row.substr(row.find('+') + 1, row.find(' ') - row.find('+') - 1);
      bool ours = name.rfind(c.font, 0) == 0 || name.rfind("Geist-", 0) == 0 || name.rfind("GeistSerif-", 0) == 0;
      EXPECT_TRUE(ours) << row;
      EXPECT_NE(row.find(" yes yes "), std::string::npos) << row;
    }
  }
}

TEST_F(Layouts, TheSameModelGivesTheSameBytesAndMarkupStaysText) {
  const std::string markup = "#set text(red) *bold* _it_ $x^2$ <label> @ref [link] \\ #panic(\"no\")";
  ExportModel m = model(Style::Book, {heading(Role::Chapter, "#c", "*t*"), para(markup)}, true);
  m.title = "#title";
  auto a = compile(*helper, m);
  auto b = compile(*helper, m);
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)->pdf(), (*b)->pdf());
  write_file(dir / "markup.pdf", (*a)->pdf());
  std::string text = words_of(pdf_text(dir / "markup.pdf"));
  EXPECT_NE(text.find(markup), std::string::npos) << text;
  EXPECT_NE(text.find("#c *t*"), std::string::npos) << text;
  EXPECT_NE(text.find("#title"), std::string::npos) << text;
}

// Every word's box on every page: its text and horizontal extent in points.
struct WordBox {
  double left, right;
  std::string text;
  int page;
};
std::vector<WordBox> word_boxes(const std::filesystem::path& pdf) {
  std::string out = tool("pdftotext -bbox -enc UTF-8 " + quoted(pdf) + " - 2>/dev/null").out;
  std::vector<WordBox> boxes;
  int page = 0;
  std::regex entry(R"re(<page |<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  for (std::sregex_iterator it(out.begin(), out.end(), entry), end; it != end; ++it) {
    if ((*it)[1].length() == 0) {
      ++page;
      continue;
    }
    boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3], page});
  }
  return boxes;
}

TEST_F(Layouts, WordsLongerThanALineBreakAcrossLinesAndStayOnThePage) {
  // Around each word only letters it does not use, so its letters can be counted.
  struct Row {
    const char* what;
    std::string word;
    char letter;  // a letter found only in the word
    std::size_t count;
  };
  const std::string address = "https://example.org/archives/2024/letters/from-the-harbour-master?"
                              "query=the-long-night&page=1234567890&highlight=everything-at-once";
  const std::vector<Row> rows = {
      {"an address", address, 'q', 1},
      {"a hundred a", std::string(100, 'a'), 'a', 100},
      {"a word of 2,000 letters", std::string(2000, 'x'), 'x', 2000},
  };
  for (Style style : {Style::Book, Style::Manuscript}) {
    for (const Row& row : rows) {
      for (bool dialogue : {false, true}) {
        std::vector<Block> content = {heading(Role::Chapter, "One")};
        if (dialogue) content.push_back(line("Go " + row.word + " now."));
        else content.push_back(para("Go " + row.word + " now."));
        ExportModel m = model(style, content);
        m.author = m.surname = "";
        const char* where = style == Style::Book ? "book" : "manuscript";
        auto pdf = pdf_of(m, "long.pdf");
        std::string text = pdf_text(pdf);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), row.letter)), row.count)
            << where << ", " << row.what << ":\n" << text;
        // Read as laid out, so a hyphen at a line's end stays what it is.
        std::string raw = tool("pdftotext -raw -enc UTF-8 " + quoted(pdf) + " - 2>/dev/null").out;
        if (row.word == address) {
          EXPECT_NE(letters_of(raw).find(address), std::string::npos) << raw;
        }
        // Inside the side margins on every page.
        double width = style == Style::Book ? 13 / 2.54 * 72 : 21 / 2.54 * 72;
        double margin = style == Style::Book ? 1.4 / 2.54 * 72 : 2.5 / 2.54 * 72;
        for (const WordBox& box : word_boxes(pdf)) {
          EXPECT_GE(box.left, margin - 0.5) << where << ", " << row.what << ": " << box.text;
          EXPECT_LE(box.right, width - margin + 0.5) << where << ", " << row.what << ": " << box.text;
        }
      }
    }
  }
  // Titles too, at their display sizes.
  ExportModel titled = model(Style::Book, {heading(Role::Part, "Part", std::string(60, 'W')),
                                           heading(Role::Chapter, "One", std::string(60, 'W')), para("x")},
                             true);
  titled.title = std::string(60, 'W');
  auto pdf = pdf_of(titled, "titles.pdf");
  for (const WordBox& box : word_boxes(pdf)) EXPECT_LE(box.right, 13 / 2.54 * 72 - 1.4 / 2.54 * 72 + 0.5) << box.text;
  std::string text = pdf_text(pdf);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), 'W')), 3u * 60u) << text;
}

TEST_F(Layouts, DisplayTitlesAreNeverHyphenated) {
  // Long words at every display size, in a measure too narrow for most of them.
  const std::string title = "The Unaccountable Disappearance of Constantinople";
  const std::string scene = "Incomprehensibilities Notwithstanding, Counterrevolutionaries Institutionalised";
  ExportModel m = model(Style::Book,
                        {heading(Role::Part, "Part I", title), heading(Role::Chapter, "Chapter 1", title),
                         heading(Role::Scene, "Scene 1", scene), para("Text.")},
                        true);
  m.title = title;
  auto boxes = word_boxes(pdf_of(m, "titles.pdf"));
  int broken_lines = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::string& word = boxes[i].text;
    // The hyphen at a break reads back as a soft hyphen.
    bool hyphen = word.ends_with("-") || word.ends_with("\u2010") || word.ends_with("\u00AD");
    EXPECT_FALSE(hyphen) << "page " << boxes[i].page << ": " << word;
    if (i > 0 && boxes[i].left < boxes[i - 1].left && boxes[i].page == boxes[i - 1].page) ++broken_lines;
  }
  EXPECT_GE(broken_lines, 4) << "the titles were meant to need more than one line";
}

// The dialog shows a book's opening, laid out alone, until the whole book is laid out:
// the opening's pages must be the whole book's, all of them when the cut falls before
// a part or a chapter, all but the last elsewhere.
TEST_F(Layouts, ABooksOpeningLaidOutAloneGivesTheWholeBooksFirstPages) {
  std::vector<Block> blocks;
  for (int chapter = 1; chapter <= 3; ++chapter) {
    blocks.push_back(heading(Role::Chapter, "Chapter " + std::to_string(chapter), chapter == 2 ? "Rain" : ""));
    for (int p = 0; p < 14; ++p) {
      if (p == 6) blocks.push_back(heading(Role::Scene, "", "Night"));
      if (p == 10) blocks.push_back(SceneBreak{});
      blocks.push_back(p % 4 == 3 ? line("Not tonight, she said, not while the river is still rising under the bridges.")
                                  : std::get<Paragraph>(pages_of_text(p + 1).back()));
    }
  }
  struct Cut {
    const char* what;
    std::size_t blocks;  // kept from the start
    bool all_pages;      // the next block opens a chapter
  };
  const Cut cuts[] = {
      {"before the second chapter", 17, true},
      {"after a paragraph before a scene heading", 24, false},
      {"after a dialogue line mid-scene", 22, false},
      {"after the paragraph before a scene break", 29, false},
  };
  for (Style style : {Style::Book, Style::Manuscript}) {
    ExportModel whole = model(style, blocks, true);
    auto all = compile(*helper, whole);
    ASSERT_TRUE(all && *all);
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::string(cut.what) + (style == Style::Book ? ", book" : ", manuscript"));
      const auto* next = std::get_if<Heading>(&blocks[cut.blocks]);
      ASSERT_EQ(cut.all_pages, next && next->role == Role::Chapter);
      ExportModel opening = whole;
      opening.content.resize(cut.blocks);
      auto part = compile(*helper, opening);
      ASSERT_TRUE(part && *part);
      std::uint32_t same = (*part)->pages() - (cut.all_pages ? 0 : 1);
      ASSERT_GE(same, 2u);
      ASSERT_LT((*part)->pages(), (*all)->pages());
      for (std::uint32_t page = 0; page < same; ++page) {
        auto mine = (*part)->page_svg(page);
        auto theirs = (*all)->page_svg(page);
        ASSERT_TRUE(mine && theirs);
        EXPECT_TRUE(*mine == *theirs) << "page " << page + 1 << " of " << (*part)->pages();
      }
    }
  }
}

std::string from_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<unsigned>(v);
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return out;
}

TEST_F(Layouts, APreviewPageIsItsPictureInsideAnSvgOfThePageSize) {
  ExportModel m = model(Style::Book, pages_of_text(12));
  auto laid = compile(*helper, m);
  ASSERT_TRUE(laid && *laid);
  auto svg = (*laid)->page_svg(0);
  ASSERT_TRUE(svg) << svg.error().message();
  EXPECT_EQ(svg->rfind("<?xml", 0), 0u);
  EXPECT_NE(svg->find("width=\"368.50394pt\" height=\"566.92914pt\""), std::string::npos) << svg->substr(0, 300);
  // One element: the page's picture, 720 pixels across, in greys.
  EXPECT_EQ(svg->find("<path"), std::string::npos);
  EXPECT_EQ(svg->find("<use"), std::string::npos);
  const std::string marker = "data:image/png;base64,";
  auto at = svg->find(marker);
  ASSERT_NE(at, std::string::npos);
  std::string png = from_base64(std::string_view(*svg).substr(at + marker.size()));
  struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
  } reader{png};
  cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
  int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 1108);
  // White margins around dark text.
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  int stride = cairo_image_surface_get_stride(picture);
  auto grey = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFF; };
  int dark = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dark += grey(x, y) < 128;
  }
  EXPECT_EQ(grey(5, 5), 255u);
  EXPECT_EQ(grey(width - 5, height - 5), 255u);
  EXPECT_GT(dark, 20000) << "the text is drawn";
  cairo_surface_destroy(picture);
}

// French running text whose marks come at every place of a line: each paragraph pushes
// the same sentences a little further with a longer opening; each dialogue line is long
// enough for its first line to be justified.
std::vector<Block> french_marks() {
  const std::vector<std::string> fillers = {"Il", "Elle", "Le vieil", "La nuit", "Un soir", "Au matin", "Ce jour-là",
                                            "Plus tard", "Dans la cour", "Tout à coup", "À la fin", "Et puis",
                                            "Sous la pluie", "Vers midi"};
  std::vector<Block> out;
  std::string opening;
  for (const std::string& filler : fillers) {
    opening += filler + " ";
    out.push_back(para(opening + "dit « Viens donc ! » et attendit ; elle ne bougea pas : la neige tombait-elle "
                                 "encore ? Personne ne le sut ! Il reprit « Alors ? » et elle rit : « Non ! » "
                                 "Le compte : 12 voix, puis ‹ rien › du tout."));
    out.push_back(line("Tu viens ? demanda Marthe à " + filler + ", qui ne voulait pas attendre plus longtemps."));
  }
  return out;
}

// The lines of the text as pdftotext sets them out, trimmed, word joiners left out.
std::vector<std::string> text_lines(const std::filesystem::path& pdf) {
  std::string text = tool("pdftotext -layout -enc UTF-8 " + quoted(pdf) + " - 2>/dev/null").out;
  text = std::regex_replace(text, std::regex("\u2060"), "");
  std::vector<std::string> out;
  // Alternatives, not a bracket: the expression works on bytes.
  std::regex edges("^(?: |\f|\u00A0|\u2005)+|(?: |\u00A0|\u2005)+$");
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = std::regex_replace(text.substr(at, end - at), edges, "");
    if (!line.empty()) out.push_back(line);
    at = end + 1;
  }
  return out;
}

bool starts_with_any(const std::string& line, std::initializer_list<std::string_view> marks) {
  return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return line.rfind(m, 0) == 0; });
}
bool ends_with_any(const std::string& line, std::initializer_list<std::string_view> marks) {
  return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) {
    return line.size() >= m.size() && line.compare(line.size() - m.size(), m.size(), m) == 0;
  });
}

// How wide `words` (written without their spaces) are set, each time they stand on one
// line: from the left of the first to the right of the last.
std::vector<double> widths_of(const std::filesystem::path& pdf, const std::string& words) {
  std::string layout = tool("pdftotext -bbox-layout " + quoted(pdf) + " - 2>/dev/null").out;
  std::regex line_re("<line [^>]*>([\\s\\S]*?)</line>");
  std::regex word_re("<word xMin=\"([\\d.]+)\"[^>]*xMax=\"([\\d.]+)\"[^>]*>([^<]*)</word>");
  std::regex blanks("(?: |\u00A0|\u2005|\u2060)");
  std::vector<double> out;
  for (std::sregex_iterator l(layout.begin(), layout.end(), line_re), end; l != end; ++l) {
    std::string inside = (*l)[1];
    std::vector<std::tuple<double, double, std::string>> line;
    for (std::sregex_iterator w(inside.begin(), inside.end(), word_re); w != end; ++w) {
      line.emplace_back(std::stod((*w)[1]), std::stod((*w)[2]), std::regex_replace((*w)[3].str(), blanks, ""));
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      std::string joined;
      for (std::size_t j = i; j < line.size() && words.rfind(joined + std::get<2>(line[j]), 0) == 0; ++j) {
        joined += std::get<2>(line[j]);
        if (joined == words) out.push_back(std::get<1>(line[j]) - std::get<0>(line[i]));
      }
    }
  }
  return out;
}

double spread(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()); }

TEST_F(Layouts, FrenchPunctuationStaysWithItsWord) {
  for (Style style : {Style::Book, Style::Manuscript}) {
    ExportModel m = model(style, french_marks());
    m.language = "fr-FR";
    m.settings.paragraphs = Paragraphs::French;
    auto lines = text_lines(pdf_of(m));
    ASSERT_GT(lines.size(), 60u);
    int stranded = 0;
    for (const std::string& line : lines) {
      bool bad = starts_with_any(line, {"»", "›", ";", ":", "!", "?"}) || ends_with_any(line, {"«", "‹", "—"});
      if (bad) ADD_FAILURE() << (style == Style::Book ? "book: " : "manuscript: ") << line;
      stranded += bad;
    }
    EXPECT_EQ(stranded, 0);
  }
}

TEST_F(Layouts, BoundSpacesKeepTheirWidthInJustifiedLines) {
  ExportModel m = model(Style::Book, french_marks());
  m.language = "fr-FR";
  m.settings.paragraphs = Paragraphs::French;
  auto pdf = pdf_of(m);
  // Justification stretches the plain spaces line by line...
  auto plain = widths_of(pdf, "etelle");
  ASSERT_GE(plain.size(), 5u);
  EXPECT_GT(spread(plain), 0.5);
  // ...never the narrow ones, inside guillemets and before a mark, nor a dialogue dash's.
  for (const char* bound : {"—Tu", "«Alors?»", "sut!", "attendit;"}) {
    auto widths = widths_of(pdf, bound);
    ASSERT_GE(widths.size(), 5u) << bound;
    EXPECT_LT(spread(widths), 0.05) << bound;
  }
}

// One glyph as poppler places it on its line: the character and its left and right edges
// (pt), the advance included.
struct Glyph {
  gunichar c;
  double left, right;
};

// The glyphs of every line of a PDF, top to bottom, its spaces left out: what is measured
// is the gap they leave.
std::vector<std::vector<Glyph>> glyph_lines(const std::filesystem::path& pdf) {
  std::vector<std::vector<Glyph>> out;
  GError* error = nullptr;
  std::string uri = "file://" + std::filesystem::absolute(pdf).string();
  PopplerDocument* doc = poppler_document_new_from_file(uri.c_str(), nullptr, &error);
  if (!doc) {
    ADD_FAILURE() << (error ? error->message : "poppler cannot read the PDF");
    if (error) g_error_free(error);
    return out;
  }
  for (int index = 0; index < poppler_document_get_n_pages(doc); ++index) {
    PopplerPage* page = poppler_document_get_page(doc, index);
    char* text = poppler_page_get_text(page);
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    poppler_page_get_text_layout(page, &boxes, &count);
    double top = -1;
    const char* at = text;
    for (guint i = 0; i < count && at && *at; ++i, at = g_utf8_next_char(at)) {
      gunichar c = g_utf8_get_char(at);
      if (g_unichar_isspace(c) || c == 0x2060) continue;  // the spaces and word joiners a PDF may name
      if (out.empty() || std::abs(boxes[i].y1 - top) > 1) out.emplace_back();
      top = boxes[i].y1;
      out.back().push_back({c, boxes[i].x1, boxes[i].x2});
    }
    g_free(boxes);
    g_free(text);
    g_object_unref(page);
  }
  g_object_unref(doc);
  return out;
}

TEST_F(Layouts, FrenchSpacesAreNarrowBeforeMarksAndTheLinesWordSpaceBeforeAColon) {
  ExportModel m = model(Style::Book, french_marks());
  m.language = "fr-FR";
  m.settings.paragraphs = Paragraphs::French;
  const double em = 10.5;  // the book's body size, pt
  int narrow_seen = 0, colons_seen = 0, lines_seen = 0;
  for (const auto& line : glyph_lines(pdf_of(m))) {
    // The gaps between glyphs, by what stands on either side.
    std::vector<double> words, narrow, colons;
    for (std::size_t i = 1; i < line.size(); ++i) {
      double gap = line[i].left - line[i - 1].right;
      if (gap < 0.3) continue;  // kerning, not a space
      gunichar before = line[i - 1].c, after = line[i].c;
      if (after == ':') {
        colons.push_back(gap);
      } else if (after == ';' || after == '!' || after == '?' || after == 0x00BB || after == 0x203A ||
                 before == 0x00AB || before == 0x2039) {
        narrow.push_back(gap);
      } else if (before != 0x2014) {
        words.push_back(gap);
      }
    }
    if (words.empty()) continue;
    ++lines_seen;
    double fewest = *std::min_element(words.begin(), words.end());
    double most = *std::max_element(words.begin(), words.end());
    ASSERT_LT(most - fewest, 0.05) << "a justified line's word spaces differ";
    // About half the face's word space (0.2 em), at that width on every line: well inside
    // the line's word space even where justification shrinks it.
    for (double gap : narrow) {
      EXPECT_NEAR(gap / em, 0.1, 0.015);
      EXPECT_LT(gap, 0.75 * fewest);
    }
    // A word space, as wide as the line's own: never wider, never stretched further.
    for (double gap : colons) EXPECT_NEAR(gap, fewest, 0.05);
    narrow_seen += static_cast<int>(narrow.size());
    colons_seen += static_cast<int>(colons.size());
  }
  EXPECT_GT(lines_seen, 40);
  EXPECT_GT(narrow_seen, 100);
  EXPECT_GT(colons_seen, 20);
}

TEST_F(Layouts, EveryFaceSetsTheNarrowSpaceAtAboutHalfItsWordSpace) {
  for (Style style : {Style::Book, Style::Manuscript}) {
    for (Face face : {Face::Serif, Face::Sans, Face::Slab, Face::Mono, Face::Machine}) {
      ExportModel m = model(style, {para("Il dit ; non ! « Oui » : pas")});
      m.language = "fr-FR";
      m.settings.face = face;
      std::string what = (style == Style::Book ? "book, face " : "manuscript, face ") + std::to_string(static_cast<int>(face));
      auto lines = glyph_lines(pdf_of(m));
      auto line = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return !l.empty() && l.front().c == 'I'; });
      ASSERT_NE(line, lines.end()) << what;
      // The gaps in the order of the text: dit ; non ! « Oui » : pas
      std::vector<double> gaps;
      for (std::size_t i = 1; i < line->size(); ++i) {
        double gap = (*line)[i].left - (*line)[i - 1].right;
        if (gap > 0.3) gaps.push_back(gap);
      }
      ASSERT_EQ(gaps.size(), 9u) << what;
      double word = gaps[0];
      for (std::size_t i : {2u, 4u, 7u, 8u}) EXPECT_NEAR(gaps[i], word, 0.05) << what << ", gap " << i;
      for (std::size_t i : {1u, 3u, 5u, 6u}) {
        EXPECT_GT(gaps[i], 0.4 * word) << what << ", gap " << i;
        EXPECT_LT(gaps[i], 0.7 * word) << what << ", gap " << i;
      }
    }
  }
}

TEST_F(Layouts, AnEnglishClosingQuotationMarkNeverStartsALine) {
  const std::vector<std::string> fillers = {"So", "Then", "At last", "In the end", "Once more", "Later on", "By dawn",
                                            "All at once", "After that", "Too late", "And so", "Now and then"};
  std::vector<Block> blocks;
  std::string opening;
  for (const std::string& filler : fillers) {
    opening += filler + " ";
    blocks.push_back(para(opening + "she said “wait for me ” and he did, “as ever ” he thought, and 'no ' was "
                                    "all she said before “enough ” came again, and “stop ”."));
  }
  for (Style style : {Style::Book, Style::Manuscript}) {
    auto lines = text_lines(pdf_of(model(style, blocks)));
    ASSERT_GT(lines.size(), 30u);
    int stranded = 0;
    for (const std::string& line : lines) {
      bool bad = starts_with_any(line, {"”", "' "});
      if (bad) ADD_FAILURE() << (style == Style::Book ? "book: " : "manuscript: ") << line;
      stranded += bad;
    }
    EXPECT_EQ(stranded, 0);
  }
}

// The numeric locale of a French desktop (a decimal comma) for the life of the value.
struct CommaLocale {
  std::string before = std::setlocale(LC_NUMERIC, nullptr);
  bool set = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  ~CommaLocale() { std::setlocale(LC_NUMERIC, before.c_str()); }
};

TEST_F(Layouts, PreviewPagesGiveTheirSizeInPointsUnderADecimalCommaLocale) {
  struct Case {
    Style style;
    PageSize size;
    double ratio;  // height over width, as the dialog draws the page box
  };
  for (const Case& c : {Case{Style::Manuscript, PageSize::A4, 297.0 / 210}, Case{Style::Manuscript, PageSize::Letter, 11 / 8.5},
                        Case{Style::Book, PageSize::A4, 20.0 / 13}}) {
    ExportModel m = model(c.style, {para("Il pleuvait.")});
    m.settings.page_size = c.size;
    auto laid = compile(*helper, m);
    ASSERT_TRUE(laid && *laid);
    CommaLocale french;
    ASSERT_TRUE(french.set) << "the fr_FR.UTF-8 locale is not installed (scripts/setup makes it)";
    auto svg = (*laid)->page_svg(0);
    ASSERT_TRUE(svg) << svg.error().message();
    std::smatch m2;  // width, height, and the view box's two
    std::string head = svg->substr(0, 400);
    ASSERT_TRUE(std::regex_search(head, m2, std::regex(R"re(<svg [^>]*width="([0-9.]+)pt" height="([0-9.]+)pt" viewBox="0 0 ([0-9.]+) ([0-9.]+)">)re")))
        << head;
    EXPECT_EQ(m2[1], m2[3]);
    EXPECT_EQ(m2[2], m2[4]);
    auto number = [](const std::string& text) {
      double v = 0;
      std::from_chars(text.data(), text.data() + text.size(), v);
      return v;
    };
    EXPECT_NEAR(number(m2[2]) / number(m2[1]), c.ratio, 0.002) << head;
    EXPECT_NE(head.find("<image width=\"" + m2[1].str() + "\" height=\"" + m2[2].str() + "\""), std::string::npos) << head;
  }
}

TEST(LayoutFailures, ALayoutNoLongerWantedIsNotMade) {
  Typesetter helper(built_helper());
  auto skipped = compile(helper, model(Style::Book), [] { return false; });
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(*skipped);
  EXPECT_EQ(helper.helper_pid(), 0) << "nothing was laid out, so no helper was started";
}

TEST(LayoutFailures, ABrokenTemplateGivesAtMostThreeMessages) {
  HelperSetup setup = built_helper();
  const std::string broken = "#for i in range(5) { context panic(\"part \" + str(i)) }";
  setup.template_text = broken;
  Typesetter helper(setup);
  auto laid = compile(helper, model(Style::Book));
  ASSERT_FALSE(laid);
  EXPECT_EQ(laid.error().message(),
            "export: panicked with: \"part 0\"; panicked with: \"part 1\"; panicked with: \"part 2\"");
  ExportModel newer = model(Style::Book);
  newer.format = 2;
  auto refused = compile(helper, newer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "bad request: export model format 2 (this Velnor reads 1)");
}

TEST(LayoutFailures, AHelperKilledMidLayoutFailsThatLayoutOnly) {
  Typesetter helper(built_helper());
  ExportModel big = model(Style::Book, pages_of_text(3000));
  std::thread killer([&] {
    pid_t pid = 0;
    while ((pid = helper.helper_pid()) == 0) std::this_thread::yield();
    ::kill(pid, SIGKILL);
  });
  auto laid = compile(helper, big);
  killer.join();
  ASSERT_FALSE(laid);
  EXPECT_EQ(laid.error().message(), "export: the layout stopped: the typesetting helper was killed (signal 9)");
  auto next = compile(helper, model(Style::Book, {para("again")}));
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ((*next)->pages(), 1u);
}

TEST(LayoutFailures, AHelperThatCannotStartOrHangsFailsTheLayout) {
  velnor::test::ScratchDir dir;
  HelperSetup missing = built_helper();
  missing.node = dir / "no-node";
  auto no_node = compile(*std::make_unique<Typesetter>(missing), model(Style::Book));
  ASSERT_FALSE(no_node);
  EXPECT_EQ(no_node.error().message(), "export: the layout stopped: the typesetting helper could not start (" +
                                           (dir / "no-node").string() + ": No such file or directory)");

  // No Node.js on the search path: PDF alone says what it needs.
  HelperSetup no_node_at_all = built_helper();
  no_node_at_all.node = "velnor-test-no-such-node";
  auto needs = compile(*std::make_unique<Typesetter>(no_node_at_all), model(Style::Book));
  ASSERT_FALSE(needs);
  EXPECT_EQ(needs.error().message(),
            "export: the layout stopped: PDF export and previews need Node.js (18 or later), and no "
            "velnor-test-no-such-node was found on the search path");

  // A Node.js that cannot load the engine names why.
  HelperSetup bad_engine = built_helper();
  bad_engine.engine = "not a shared object";
  auto unloadable = compile(*std::make_unique<Typesetter>(bad_engine), model(Style::Book));
  ASSERT_FALSE(unloadable);
  EXPECT_TRUE(unloadable.error().message().starts_with("export: the layout stopped: Node.js "))
      << unloadable.error().message();
  EXPECT_NE(unloadable.error().message().find(" cannot load the typesetting engine: "), std::string::npos)
      << unloadable.error().message();

  HelperSetup quits = built_helper();
  const std::string exits = "process.exit(3)";
  quits.script = exits;
  auto ended = compile(*std::make_unique<Typesetter>(quits), model(Style::Book));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "export: the layout stopped: the typesetting helper ended (exit status 3)");

  // A helper that reads and never answers: a short limit, since it never will.
  HelperSetup hung = built_helper();
  const std::string silent = "process.stdin.on('data', () => {}); setInterval(() => {}, 1000);";
  hung.script = silent;
  hung.answer_within = std::chrono::milliseconds(300);
  Typesetter hanging(hung);
  auto late = compile(hanging, model(Style::Book));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "export: the layout stopped: the typesetting helper did not answer in time");
  EXPECT_EQ(hanging.helper_pid(), 0);

  // Without a helper the PDF fails, DOCX and EPUB still export.
  Typesetter none(missing);
  ExportModel m = model(Style::Book, {para("x")});
  EXPECT_FALSE(write_export(dir.path(), m, Format::Pdf, std::nullopt, none));
  EXPECT_TRUE(write_export(dir.path(), m, Format::Docx, std::nullopt, none));
  EXPECT_TRUE(write_export(dir.path(), m, Format::Epub, std::nullopt, none));
  EXPECT_FALSE(std::filesystem::exists(dir / "Exports/Nuit.pdf"));
}

// A stand-in helper: ready at once, it answers each layout with one page of pretend
// PDF, except a book that says "slow", which it never answers.
const char* kStandIn = R"(
let buffered = Buffer.alloc(0), pending = null;
const frame = (b) => { const n = Buffer.alloc(4); n.writeUInt32LE(b.length); return Buffer.concat([n, b]); };
const send = (header, body) => process.stdout.write(Buffer.concat([frame(Buffer.from(JSON.stringify(header))), ...(body ? [frame(Buffer.from(body))] : [])]));
process.stdin.on('data', (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  while (buffered.length >= 4 && buffered.length >= 4 + buffered.readUInt32LE(0)) {
    const body = buffered.subarray(4, 4 + buffered.readUInt32LE(0));
    buffered = buffered.subarray(4 + body.length);
    if (!pending) { const h = JSON.parse(body); pending = { op: h.op, left: h.op === 'init' ? 1 + h.fonts : 1 }; continue; }
    if (--pending.left > 0) continue;
    const op = pending.op;
    pending = null;
    if (op === 'init') send({ ok: true });
    else if (!body.toString().includes('slow')) send({ ok: true, pages: 1 }, '%PDF-stand-in');
  }
});
)";

TEST(LayoutFailures, ALayoutNoLongerWantedGivesWayToTheNextOne) {
  HelperSetup setup = built_helper();
  setup.script = kStandIn;
  setup.unwanted_grace = std::chrono::milliseconds(0);
  Typesetter helper(setup);
  // Wanted when it starts, then a newer preview is asked: the helper is ended rather
  // than waited for.
  int asked = 0;
  auto gave_way = compile(helper, model(Style::Book, {para("slow")}), [&] { return asked++ == 0; });
  ASSERT_TRUE(gave_way) << gave_way.error().message();
  EXPECT_FALSE(*gave_way);
  EXPECT_EQ(helper.helper_pid(), 0);
  auto next = compile(helper, model(Style::Book, {para("quick")}), [] { return true; });
  ASSERT_TRUE(next && *next) << (next ? "skipped" : next.error().message());
  EXPECT_EQ((*next)->pdf(), "%PDF-stand-in");
}

TEST(LayoutFailures, NoHelperOutlivesAKilledCore) {
  // Orphans come to this process, so the helper's end can be awaited here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string probe = std::string(VELNOR_BINARY_DIR) + "/src/export/export_layout_probe";
  FILE* out = ::popen(probe.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  pid_t core = 0, helper_pid = 0;
  ASSERT_EQ(std::sscanf(line, "%d %d", &core, &helper_pid), 2) << line;
  ASSERT_GT(helper_pid, 0);
  ASSERT_EQ(::kill(core, SIGKILL), 0);
  ::pclose(out);
  // The helper dies with it; it is reaped here once it has.
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = ::waitpid(helper_pid, nullptr, WNOHANG) == helper_pid;
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone) << "helper " << helper_pid << " outlived its core";
  if (!gone) ::kill(helper_pid, SIGKILL);
}

}  // namespace
}  // namespace velnor::exports
