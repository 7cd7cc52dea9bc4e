// Sniffing by first bytes and name, the whole-file limit, the answer's exact bytes
// and reading a chosen file from disk.
#include "import/read.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/scratch_dir.hpp"

namespace velnor::import {
namespace {

using namespace std::string_literals;

// Reduces a read to one line so that a table can compare it: the refusal's message, or the format
// and the name with a space between. An empty name therefore gives "text " with the space at its
// end.
std::string outcome(const Result<ImportSource>& read) {
  if (!read) return read.error().message();
  return std::string(format_name(read->format)) + " " + read->name;
}

TEST(ImportSniffing, FirstBytesAndNames) {
  // The first eight bytes are the signature. Cut to seven, the same bytes pass as text, even under
  // the name x.docx.
  const std::string ole2 = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest of the compound file";
  // The first bytes win over the name: "%PDF" in livre.txt is refused as a PDF. For OLE2 the name
  // only chooses the refusal, encrypted for .docx in any case and legacyDoc for the rest.
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    const char* expected;
  } cases[] = {
      {"text", "Il pleuvait.", "Roman.txt", "text Roman"},
      {"upper-case txt", "x", "NOTES.TXT", "text NOTES"},
      {"Markdown", "# Titre", "Livre.Md", "markdown Livre"},
      {"long Markdown name", "# Titre", "Livre.MARKDOWN", "markdown Livre"},
      {"HTML is text", "<p>x</p>", "page.html", "text page"},
      {"no extension", "x", "README", "text README"},
      {"a dot first is no extension", "x", ".md", "text .md"},
      {"path", "x", "/home/jo/Mon livre.md", "markdown Mon livre"},
      {"empty file", "", "vide.md", "markdown vide"},
      {"empty name", "x", "", "text "},
      {"password-protected Word", ole2, "Secret.DOCX", "import:encrypted"},
      {"old Word", ole2, "Ancien.doc", "import:legacyDoc"},
      {"any other OLE2", ole2, "sheet.xls", "import:legacyDoc"},
      {"OLE2 without a name", ole2, "", "import:legacyDoc"},
      {"seven OLE2 bytes are text", ole2.substr(0, 7), "x.docx", "text x"},
      {"PDF", "%PDF-1.7\n", "livre.txt", "import:pdf"},
      {"RTF", "{\\rtf1\\ansi}", "livre.rtf", "import:rtf"},
      {"three bytes of zip are text", "PK\x03", "x.docx", "text x"},
      {"NUL without a mark", "texte\0"s, "x.txt", "import:unsupported"},
      {"UTF-16 with NUL bytes", "\xFF\xFEh\0i\0"s, "x.txt", "text x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(read_named(c.bytes, c.name)), c.expected);
  }
}

TEST(ImportSniffing, AnswersCompactJsonWithOnlyItsMembers) {
  auto text = read_named("ligne\r\nautre \xC3\xA9t\xC3\xA9", "dir/Le \"livre\".txt");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(to_json(*text).dump(), R"({"format":"text","name":"Le \"livre\"","text":"ligne\nautre été"})");

  // JSON text has to be UTF-8, so the stray byte E9 in the name becomes the replacement character;
  // the read itself succeeds.
  auto invalid_name = read_named("x", "caf\xE9.md");
  ASSERT_TRUE(invalid_name.ok());
  EXPECT_EQ(to_json(*invalid_name).dump(), "{\"format\":\"markdown\",\"name\":\"caf\xEF\xBF\xBD\",\"text\":\"x\"}");

  // Built by hand with parts and no text, so the answer has no "text" member. The map sorts its
  // keys, so content.xml comes first although styles.xml was given first.
  ImportSource archive;
  archive.format = Format::Odt;
  archive.name = "n";
  archive.parts = std::map<std::string, std::string>{{"styles.xml", "<s/>"}, {"content.xml", "<c/>"}, {"mimetype", "m"}};
  EXPECT_EQ(to_json(archive).dump(), R"({"format":"odt","name":"n","parts":{"content.xml":"<c/>","mimetype":"m","styles.xml":"<s/>"}})");
}

TEST(ImportSniffing, TheWholeFileLimitComesFirst) {
  // Exactly 200 MiB, signature included, which the limit still allows. With one byte more the
  // answer changes from import:pdf to import:tooLarge, so the size is checked before the
  // signature.
  std::string bytes = "%PDF" + std::string(209'715'200 - 4, ' ');
  EXPECT_EQ(outcome(read_named(bytes, "big.pdf")), "import:pdf");
  bytes.push_back(' ');
  EXPECT_EQ(outcome(read_named(bytes, "big.pdf")), "import:tooLarge");
}

TEST(ImportSniffing, DecodedTextPastTheReadLimitIsTooLarge) {
  // Sixty-four MiB of text is kept; one byte more could not be stored in an unfinished import.
  std::string bytes(67'108'864, 'a');
  EXPECT_EQ(outcome(read_named(bytes, "t.txt")), "text t");
  bytes.push_back('a');
  EXPECT_EQ(outcome(read_named(bytes, "t.txt")), "import:tooLarge");
  // Line ends joined first: the same length with CR LF pairs fits again.
  bytes.replace(0, 2, "\r\n");
  // The text is now 67,108,865 bytes long, but its CR LF pair becomes one line feed, which brings
  // the result to 67,108,864, exactly the limit.
  EXPECT_EQ(outcome(read_named(bytes, "t.txt")), "text t");
}

TEST(ImportReadFile, ReadsTheChosenFile) {
  test::ScratchDir dir;
  const auto path = dir / "Mon roman.md";
  std::ofstream(path, std::ios::binary) << "# Un\r\n";
  auto read = read_file(path);
  // The assertion comes first because the lines after it look inside the result, which holds a
  // source only when the read succeeded.
  ASSERT_TRUE(read.ok()) << read.error().debug();
  EXPECT_EQ(read->format, Format::Markdown);
  EXPECT_EQ(read->name, "Mon roman");
  EXPECT_EQ(read->text, "# Un\n");

  EXPECT_EQ(read_file(dir / "absent.txt").error().message(), "disk: No such file or directory");
  EXPECT_EQ(read_file(dir.path()).error().message(), "disk: Is a directory");
}

TEST(ImportReadFile, ReadsOneByteMoreThanTheLimit) {
  test::ScratchDir dir;
  const auto path = dir / "huge.txt";
  {
    // The inner block closes the stream, so the whole file is on disk before it is read.
    std::ofstream out(path, std::ios::binary);
    out << "%PDF";
    // Seeking past the end and writing one byte gives a file of exactly 209,715,200 bytes without
    // writing them all; the gap reads as zeros.
    out.seekp(209'715'200 - 1);
    out.put(' ');
  }
  EXPECT_EQ(outcome(read_file(path)), "import:pdf");
  // Growing the file by 4,096 bytes keeps its "%PDF" start, so only the size can change the
  // answer.
  std::filesystem::resize_file(path, 209'715'200 + 4096);
  EXPECT_EQ(outcome(read_file(path)), "import:tooLarge");
}

}  // namespace
}  // namespace velnor::import
