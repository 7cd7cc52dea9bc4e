// The spaces a line must not break at, by the book's language, and the DOCX and EPUB
// writers that write them as no-break spaces.
#include <gtest/gtest.h>

#include "export/bound_spaces.hpp"
#include "export/docx.hpp"
#include "export/epub.hpp"
#include "export_fixtures.hpp"

namespace velnor::exports {
namespace {

using namespace test;

// Runs' texts with each no-break space shown as "~" and each narrow one as "^", joined by "|".
std::string shown(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) {
    if (!out.empty()) out += '|';
    for (std::size_t at = 0; at < r.text.size(); ++at) {
      if (r.text.compare(at, 2, "\u00A0") == 0) {
        out += '~';
        ++at;
      } else if (r.text.compare(at, 3, "\u202F") == 0) {
        out += '^';
        at += 2;
      } else {
        out += r.text[at];
      }
    }
  }
  return out;
}

std::vector<Run> runs_of(std::initializer_list<const char*> texts) {
  std::vector<Run> out;
  bool italic = false;
  for (const char* t : texts) {
    out.push_back(Run{t, italic});
    italic = !italic;
  }
  return out;
}

TEST(BoundSpaces, EachLanguageBindsItsOwnMarks) {
  struct Case {
    SpaceRules rules;
    std::vector<exports::Run> runs;
    std::string bound;
  };
  const std::vector<Case> cases = {
      {SpaceRules::French, runs_of({"« Viens ! » cria-t-il ; elle ne bougea pas : la neige ?"}),
       "«^Viens^!^» cria-t-il^; elle ne bougea pas~: la neige^?"},
      {SpaceRules::French, runs_of({"‹ oui › et  ?"}), "‹^oui^› et^^?"},
      // Across runs: the space ends one run, its mark begins the next.
      {SpaceRules::French, runs_of({"Elle lut « ", "Le Rouge", " » puis rit ", "!"}),
       "Elle lut «^|Le Rouge|^» puis rit^|!"},
      // The dash of a dialogue line, at the start of the paragraph or of one of its lines;
      // a dash inside a sentence stays free.
      {SpaceRules::French, runs_of({"— Oui, dit-il — enfin.\n– Non.\nIl dit — non"}),
       "—~Oui, dit-il — enfin.\n–~Non.\nIl dit — non"},
      // Nothing else moves: no space is added, a typed no-break space stays, other spaces too.
      {SpaceRules::French, runs_of({"Quoi?! Hé\u00A0! Ah\u202F! 10:30 « »"}), "Quoi?! Hé~! Ah^! 10:30 «^»"},
      {SpaceRules::French, runs_of({"Il dit “ wait ” "}), "Il dit “ wait ” "},
      {SpaceRules::English, runs_of({"“Wait ” she said, “stop ”"}), "“Wait~” she said, “stop~”"},
      {SpaceRules::English, runs_of({"He said 'no ' and \"yes \", then \"why\" "}), "He said 'no~' and \"yes~\", then \"why\" "},
      // Quotation marks that open a word or a quotation are left alone.
      {SpaceRules::English, runs_of({"rock ’n’ roll in the ’90s, a \"quote\" and 'tis"}),
       "rock ’n’ roll in the ’90s, a \"quote\" and 'tis"},
      {SpaceRules::English, runs_of({"Stop ! « Oui » — Non"}), "Stop ! « Oui » — Non"},
      {SpaceRules::English, runs_of({"the end ", "”"}), "the end~|”"},
      {SpaceRules::None, runs_of({"Er sagte »Hallo « ! “so ”"}), "Er sagte »Hallo « ! “so ”"},
  };
  for (const Case& c : cases) {
    std::vector<exports::Run> bound = bind_spaces(c.runs, c.rules);
    EXPECT_EQ(shown(bound), c.bound) << shown(c.runs);
    ASSERT_EQ(bound.size(), c.runs.size());
    for (std::size_t i = 0; i < bound.size(); ++i) EXPECT_EQ(bound[i].italic, c.runs[i].italic);
  }
}

TEST(BoundSpaces, RulesFollowTheBooksLanguage) {
  const std::vector<std::pair<const char*, SpaceRules>> cases = {
      {"fr", SpaceRules::French},     {" fr-CA ", SpaceRules::French}, {"fr_BE", SpaceRules::French},
      {"en", SpaceRules::English},    {"EN-gb", SpaceRules::English},  {"", SpaceRules::English},
      {"en_US", SpaceRules::English}, {"de", SpaceRules::None},        {"eng", SpaceRules::None},
      {"es-419", SpaceRules::None},
  };
  for (const auto& [tag, rules] : cases) EXPECT_EQ(space_rules(tag), rules) << tag;
}

TEST(BoundSpaces, FrenchPackagesWriteNoBreakSpaces) {
  for (Style style : {Style::Book, Style::Manuscript}) {
    ExportModel m = model(style, {heading(Role::Chapter, "Chapitre 1", "Quoi ?"), para("« Viens ! » dit-elle : non."),
                                  line("Tu viens ? demanda Marthe.")});
    m.language = "fr-FR";
    std::string document = part(docx::build_at(m, "2025-03-07T09:05:00Z"), "word/document.xml");
    std::string chapter = part(epub::build_at(m, "2025-03-07T09:05:00Z"), "OEBPS/chapter-001.xhtml");
    for (const std::string* text : {&document, &chapter}) {
      EXPECT_NE(text->find("«\u202FViens\u202F!\u202F» dit-elle\u00A0: non."), std::string::npos) << *text;
      EXPECT_NE(text->find("Tu viens\u202F? demanda Marthe."), std::string::npos) << *text;
      EXPECT_NE(text->find("—\u00A0"), std::string::npos);
    }
    m.language = "de";
    document = part(docx::build_at(m, "2025-03-07T09:05:00Z"), "word/document.xml");
    EXPECT_NE(document.find("« Viens ! » dit-elle : non."), std::string::npos);
  }
}

}  // namespace
}  // namespace velnor::exports
