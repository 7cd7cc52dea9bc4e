// OEBPS/style.css: the book's look, with the face, paragraph convention and spacing
// filled in. Its greys are darker than the PDF's (the labels there are #8E8E8A): every
// text of an EPUB reads at 4.5:1 or more on a reader's white page.
#include "export/epub.hpp"

namespace velnor::exports::epub {

std::string stylesheet(const Settings& settings) {
  // Indexed by the numeric value of `settings.face`, so the entries must stay in the order of that
  // enum and a new face needs one here.
  static constexpr const char* kFamilies[] = {
      "\"Literata\", Georgia, \"Times New Roman\", serif",
      "\"Inter\", \"Helvetica Neue\", Arial, sans-serif",
      "\"Bitter\", Georgia, \"Times New Roman\", serif",
      "\"iA Writer Duo S\", \"Courier New\", Courier, monospace",
      "\"Courier Prime\", \"Courier New\", Courier, monospace",
  };
  const bool block = settings.paragraphs == Paragraphs::Block;
  std::string family = kFamilies[static_cast<std::size_t>(settings.face)];
  // Goes only into a comment of the sheet. The rules themselves come from `margin` and `indent`.
  std::string paragraphs = settings.paragraphs == Paragraphs::English  ? "indented, the first of a run flush"
                           : settings.paragraphs == Paragraphs::French ? "all indented"
                                                                       : "not indented, with space between";
  // Airy and Normal fix the gap whatever the convention. With the remaining spacing, indented
  // paragraphs need no gap, but Block keeps 0.45em, since without indent or gap its paragraphs
  // could not be told apart.
  std::string margin = settings.spacing == Spacing::Airy     ? "0.9"
                       : settings.spacing == Spacing::Normal ? "0.45"
                       : block                               ? "0.45"
                                                             : "0";
  std::string indent = block ? "0" : "1.5em";
  std::string x;
  x += "/* The book's look. The face is named, not embedded: a reader without it uses its own font. */\n";
  x += "html { font-size: 100%; }\n";
  x += "body {\n  margin: 0;\n  font-family: " + family + ";\n  line-height: 1.47;\n  color: #1a1a1a;\n";
  x += "  text-align: justify;\n  hyphens: auto;\n  -webkit-hyphens: auto;\n}\n\n";
  x += "/* paragraphs: " + paragraphs + " */\n";
  x += "p { margin: 0 0 " + margin + "em 0; text-indent: " + indent + "; orphans: 2; widows: 2; }\n";
  // The class names in this sheet must match those written by epub.cpp. "first" is only written
  // under the English convention, so under the French one every paragraph keeps its indent.
  x += "p.first { text-indent: 0; }\n";
  x += "p.dialogue { text-indent: " + indent + "; }\n";
  // Needed besides `p.first`: `p.dialogue` weighs the same and comes later, so it would win and
  // indent an opening dialogue. Two classes outweigh both.
  x += "p.dialogue.first { text-indent: 0; }\n\n";
  x += "/* a scene break */\n";
  // The indent is reset because it would push the centred asterisks to the right.
  x += "p.scene-break { text-align: center; text-indent: 0; margin: 1.6em 0; }\n\n";
  x += "/* a part and a chapter open a new page, a third of the way down */\n";
  x += "h1.part, h2.chapter {\n  text-align: center;\n  font-weight: normal;\n  font-size: 1.8em;\n";
  x += "  line-height: 1.2;\n  margin: 4em 0 1.5em 0;\n  page-break-before: always;\n  break-before: page;\n";
  x += "  hyphens: none;\n  -webkit-hyphens: none;\n}\n";
  // Sizes multiply: 0.5em inside a heading of 1.8em gives a label at 0.9 of the body size. As a
  // block it takes its own line above the title.
  x += "h1.part .label, h2.chapter .label {\n  display: block;\n  font-size: 0.5em;\n  letter-spacing: 0.14em;\n";
  x += "  text-transform: uppercase;\n  color: #72726e;\n  margin-bottom: 0.9em;\n}\n";
  x += "h1.part .title, h2.chapter .title { display: block; }\n";
  x += "h3.scene {\n  text-align: center;\n  font-weight: normal;\n  font-size: 0.93em;\n  color: #72726e;\n";
  x += "  margin: 2em 0 1em 0;\n  page-break-after: avoid;\n}\n\n";
  x += "/* the title page */\n";
  x += "section.titlepage { text-align: center; margin-top: 5em; }\n";
  // Takes back the paragraph indent, which would shift the centred author and kind lines.
  x += "section.titlepage p { text-indent: 0; text-align: center; }\n";
  x += "section.titlepage .author { font-size: 0.8em; letter-spacing: 0.16em; text-transform: uppercase; "
       "color: #6e6e6a; margin-bottom: 2em; }\n";
  x += "section.titlepage h1.book-title { font-weight: normal; font-size: 2.4em; line-height: 1.15; "
       "margin: 0 0 0.5em 0; color: #111111; }\n";
  x += "section.titlepage .kind { font-style: italic; color: #72726e; }\n\n";
  x += "nav h1 { font-weight: normal; font-size: 1.4em; text-align: center; margin: 2em 0 1em 0; }\n";
  x += "nav ol { list-style: none; padding-left: 0; }\n";
  // Each level that `nav_list` nests is set in by another 1.2em, while the outermost list stays at
  // the margin.
  x += "nav ol ol { padding-left: 1.2em; }\n";
  // Undoes the justified text inherited from the body, which would stretch the words of a long
  // entry.
  x += "nav li { margin: 0.4em 0; text-align: left; }\n";
  x += "nav a { color: inherit; text-decoration: none; }\n";
  return x;
}

}  // namespace velnor::exports::epub
