// What we write, checked by independent readers over one table of models: epubcheck
// for the EPUBs, LibreOffice for the DOCX files (all converted in one run with a
// profile of its own), and pdffonts, pdftotext and qpdf for our PDFs.
#include <gtest/gtest.h>

#include <algorithm>

#include "export/docx.hpp"
#include "export/epub.hpp"
#include "export_fixtures.hpp"
#include "files/zip_writer.hpp"
#include "support/scratch_dir.hpp"
#include "tools.hpp"

namespace velnor::exports {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct Sample {
  // Becomes the file name in the scratch folder, so it must be unique in the table and fit for a
  // file name.
  std::string name;
  ExportModel model;
  std::vector<std::string> reads;  // words the text must hold, in this order
};

// Builds the table afresh on each call. The EPUB and DOCX tests call it once to write and again to
// check, so names and expected words must come out the same each time.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  // A lambda, so that each model gets its own copy of the blocks. Together they cover the three
  // heading roles, dialogue, styled runs, a scene break and a chapter without a title.
  auto story = [] {
    return std::vector<Block>{
        heading(Role::Part, "Part I", "Storm", 0), heading(Role::Chapter, "Chapter 1", "Rain", 1),
        para("Alpha began."), line("Beta said."), heading(Role::Scene, "Scene 2", "Dawn"),
        Paragraph{{exports::Run{"Gamma "}, exports::Run{"leaned", true}, exports::Run{" hard.", false, true}}},
        Block{SceneBreak{}}, para("Delta ended."), heading(Role::Chapter, "Chapter 2", ""), para("Epsilon.")};
  };
  // Labels such as "Part I" are left out of the list, so the check rests on the titles and the
  // body text.
  const std::vector<std::string> story_reads = {"Storm", "Rain", "Alpha", "Beta", "Dawn", "Gamma", "leaned",
                                                "hard.", "Delta", "Epsilon."};
  // Takes the list by value: story_reads stays as it is for the samples without a title page.
  auto with_title = [](std::vector<std::string> reads, const char* title = "Nuit") {
    reads.insert(reads.begin(), title);
    return reads;
  };
  // A manuscript's title page sets the title in capitals.
  out.push_back({"manuscript-title", model(Style::Manuscript, story(), true), with_title(story_reads, "NUIT")});
  out.push_back({"book-title", model(Style::Book, story(), true), with_title(story_reads)});
  ExportModel plain_book = model(Style::Book, story(), false);
  plain_book.settings.face = Face::Slab;
  plain_book.settings.paragraphs = Paragraphs::Block;
  out.push_back({"book-plain", plain_book, story_reads});
  // No content and no title page, so there are no words to look for; the sample tests only that
  // the tools accept the file.
  out.push_back({"empty", model(Style::Book), {}});
  // With no content, these words can come only from the title page.
  out.push_back({"empty-title", model(Style::Manuscript, {}, true), {"NUIT", "About 1,200 words"}});
  ExportModel fr = model(Style::Book, story(), true);
  fr.language = "fr-CA";
  fr.settings.paragraphs = Paragraphs::French;
  out.push_back({"french", fr, with_title(story_reads)});
  // French punctuation, its spaces written as no-break spaces, in both looks.
  for (Style style : {Style::Book, Style::Manuscript}) {
    // The expected words list each mark by itself, because words_of does not collapse no-break
    // spaces and a phrase with plain spaces would not match. The dash before "Tu" is not in the
    // input: the layout adds it to a line of dialogue.
    ExportModel spaced = model(style, {heading(Role::Chapter, "Chapitre 1", ""), para("« Viens ! » dit-elle ; puis : rien ?"),
                                       line("Tu viens ? demanda Marthe.")},
                               true);
    spaced.language = "fr-FR";
    spaced.settings.paragraphs = Paragraphs::French;
    out.push_back({style == Style::Book ? "french-marks-book" : "french-marks-manuscript", spaced,
                   {style == Style::Book ? "Nuit" : "NUIT", "Viens", "!", "»", "dit-elle", ";", "puis", ":", "rien", "?", "—", "Tu", "viens", "?",
                    "demanda", "Marthe."}});
  }
  // Besides characters that markup must escape, the paragraph holds control characters. XML 1.0
  // forbids 0x01 and 0x0B even when escaped, so the EPUB and DOCX writers cannot simply pass them
  // through.
  ExportModel marks = model(Style::Book, {heading(Role::Chapter, "<1>", "\"&\""),
                                          para(std::string("Tom & Jerry <b> \"q\" 'a'\x01\x0B\x7F\u0085 end"))},
                            true);
  marks.title = "A & B <C>";
  marks.author = "O'Neil \"Q\"";
  out.push_back({"markup-characters", marks, {"&", "<C>", "<1>", "Tom", "&", "Jerry", "<b>", "end"}});
  ExportModel blank = model(Style::Book, {heading(Role::Part, "", ""), heading(Role::Chapter, "", ""), para("Zeta.")},
                            true);
  // A title of spaces only, on a model that asks for a title page, together with headings that
  // have neither label nor title.
  blank.title = "   ";
  blank.language = "fr_BE";
  out.push_back({"blank-title", blank, {"Zeta."}});
  ExportModel odd = model(Style::Book, {para("Eta.")});
  odd.language = "not a language";
  out.push_back({"odd-language", odd, {"Eta."}});
  return out;
}

// An ASSERT in a helper ends only the helper. If writing fails, the test goes on and the tool then
// reports the missing file as well.
void write_package(const fs::path& path, const Package& package) {
  Status written = files::write_zip_carrying(path, zip_entries(package), std::nullopt);
  ASSERT_TRUE(written) << written.error().message();
}

// Each word appears after the one before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& reads, const std::string& what) {
  // The search position moves past each match, so a word listed twice must occur twice. In "Tom &
  // Jerry", "Tom" is found at 0 and the search for "&" starts at 3. A match may lie inside a
  // longer word.
  std::size_t at = 0;
  for (const auto& word : reads) {
    std::size_t found = text.find(word, at);
    ASSERT_NE(found, std::string::npos) << what << ": \"" << word << "\" missing after " << at << " in\n" << text;
    at = found + word.size();
  }
}

TEST(Validators, EpubcheckFindsNothingInAnyEpub) {
  velnor::test::ScratchDir dir;
  std::string script;
  for (const auto& s : samples()) {
    write_package(dir / (s.name + ".epub"), epub::build(s.model));
    // One Java run per book, all at once.
    // The quick compiler only and a small collector: a run is mostly start-up.
    script += "(java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -jar /usr/share/java/epubcheck.jar " +
              quoted(dir / (s.name + ".epub")) + " > " + quoted(dir / (s.name + ".log")) + " 2>&1; echo $? > " +
              quoted(dir / (s.name + ".status")) + ") &\n";
  }
  // The final wait holds the shell until the background runs have ended, so the loop below reads
  // finished logs. The status of this command says nothing about the books; each run leaves its
  // own status file.
  tool("{\n" + script + "wait\n}");
  for (const auto& s : samples()) {
    std::string log = tool("cat " + quoted(dir / (s.name + ".log"))).out;
    EXPECT_NE(log.find("No errors or warnings detected"), std::string::npos) << s.name << "\n" << log;
    // echo ends the number with a line feed. If the status file is missing, cat prints nothing to
    // standard output and the comparison fails.
    EXPECT_EQ(tool("cat " + quoted(dir / (s.name + ".status"))).out, "0\n") << s.name;
  }
}

TEST(Validators, LibreOfficeOpensEveryDocxAndReadsItsText) {
  velnor::test::ScratchDir dir;
  fs::create_directories(dir / "docx");
  for (const auto& s : samples()) write_package(dir / "docx" / (s.name + ".docx"), docx::build(s.model));
  // The profile path stands in a file URL without quotes, so the scratch path must have no spaces
  // or shell characters. The cd lets *.docx match just the files written above.
  ToolRun convert = tool("cd " + quoted(dir / "docx") + " && soffice -env:UserInstallation=file://" +
                         (dir / "profile").string() + " --headless --convert-to pdf --outdir " + quoted(dir / "pdf") +
                         " *.docx 2>&1");
  ASSERT_EQ(convert.status, 0) << convert.out;
  for (const auto& s : samples()) {
    fs::path pdf = dir / "pdf" / (s.name + ".pdf");
    // One exit status covers the whole batch, so each result is looked for by name.
    ASSERT_TRUE(fs::exists(pdf)) << s.name << "\n" << convert.out;
    expect_in_order(words_of(pdf_text(pdf)), s.reads, s.name);
  }
}

TEST(Validators, OurPdfsEmbedOurFontsReadInOrderAndPassQpdf) {
  velnor::test::ScratchDir dir;
  // One helper serves the whole table, so the samples also show that it can lay out one model
  // after another.
  Typesetter helper(built_helper());
  for (const auto& s : samples()) {
    auto laid = compile(helper, s.model);
    ASSERT_TRUE(laid) << s.name << ": " << laid.error().message();
    fs::path pdf = dir / (s.name + ".pdf");
    write_file(pdf, (*laid)->pdf());
    ToolRun check = tool("qpdf --check " + quoted(pdf) + " 2>&1");
    EXPECT_EQ(check.status, 0) << s.name << "\n" << check.out;
    ToolRun fonts = tool("pdffonts " + quoted(pdf) + " 2>/dev/null");
    std::istringstream rows(fonts.out);
    std::string row;
    for (int i = 0; std::getline(rows, row); ++i) {
      // The first two lines that pdffonts prints are the column titles and a rule of dashes.
      if (i < 2) continue;
      // An embedded subset is named with a tag and a plus sign. For "ABCDEF+Inter-Bold " the plus
      // is at 6 and the space at 17, so 10 characters are taken from 7. Without a plus, npos wraps
      // round to a start of 0 and the name is taken up to the space.
      std::string name = row.substr(row.find('+') + 1, row.find(' ') - row.find('+') - 1);
      bool ours = false;
      for (const char* family : {"Literata-", "Inter-", "Bitter-", "iAWriterDuoS-", "CourierPrime-", "Geist-",
                                 "GeistSerif-"}) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        ours = ours || name.rfind(family, 0) == 0;
      }
      EXPECT_TRUE(ours) << s.name << ": " << row;
      // The columns for embedded and subset stand side by side, so both must say yes.
      EXPECT_NE(row.find(" yes yes "), std::string::npos) << s.name << ": " << row;
    }
    expect_in_order(words_of(pdf_text(pdf)), s.reads, s.name);
  }
}

}  // namespace
}  // namespace velnor::exports
