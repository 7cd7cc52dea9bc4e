// Reading the export model the page sends, and the book.json the layout reads.
#include <gtest/gtest.h>

#include "export/model.hpp"

namespace velnor::exports {
namespace {

// This input is not in normal form: the author has outer spaces, the language carries a region,
// and the heading has no title. The positional test below spells out the same book as arrays and
// compares the two, so a change here needs the same change there.
const char* kNuit = R"({"format":1,"title":"Nuit","author":"  Ana Lima ","surname":"Lima","language":"fr-FR",
  "words":1234,"settings":{"style":"book","titlePage":true,"pageSize":"a4","face":"serif",
  "paragraphs":"french","spacing":"normal"},
  "content":[{"type":"heading","role":"chapter","depth":0,"label":"Chapitre 1"},
             {"type":"paragraph","runs":[{"text":"Il pleuvait.","italic":true}]}]})";

// The check is EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
// function that returns one. After a failed read the caller goes on with a default model, so its
// later checks may fail too; the first message is the one to look at.
ExportModel read_ok(const std::string& text) {
  ModelRead read = read_model(text);
  EXPECT_TRUE(read.model) << read.failure;
  return read.model.value_or(ExportModel{});
}

// A whole model with `patch` replacing the text of its settings or content.
std::string with(const std::string& settings, const std::string& content) {
  // Both arguments are pasted in as raw JSON, so they must be whole values, quotes and brackets
  // included. Author, surname and words are left out, which leans on their defaults.
  return R"({"format":1,"title":"T","language":"en","settings":)" + settings + R"(,"content":)" + content + "}";
}
// A complete settings object. Cases that test a missing or unknown setting write out their own.
const std::string kSettings =
    R"({"style":"manuscript","titlePage":false,"pageSize":"a4","face":"serif","paragraphs":"english","spacing":"tight"})";

TEST(ExportModel, BookJsonIsTheNormalisedModelByteForByte) {
  auto data = read_ok(kNuit).to_data();
  ASSERT_TRUE(data);
  // Compared with the input, the white space between members is gone, the author is trimmed,
  // "fr-FR" has become "fr", and the heading has gained an empty title. The run shows no bold
  // flag, because only true flags are written.
  EXPECT_EQ(*data,
            R"({"format":1,"title":"Nuit","author":"Ana Lima","surname":"Lima","language":"fr","words":1234,)"
            R"("settings":{"style":"book","titlePage":true,"pageSize":"a4","face":"serif","paragraphs":"french",)"
            R"("spacing":"normal"},"content":[{"type":"heading","role":"chapter","depth":0,"label":"Chapitre 1",)"
            R"("title":""},{"type":"paragraph","runs":[{"text":"Il pleuvait.","italic":true}]}]})");
}

TEST(ExportModel, ReadingFailuresGiveTheReadersMessage) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // Each text holds a single fault, so the expected message does not depend on which check runs
  // first. The wording changes with the number of choices: two are joined by "or", three or more
  // follow "one of". The depth 4294967296 is 2^32, one more than a u32 can hold.
  const std::vector<Case> cases = {
      {"no language", R"({"format":1,"title":"T","settings":)" + kSettings + R"(,"content":[]})",
       "missing field `language`"},
      {"no content", R"({"format":1,"title":"T","language":"en","settings":)" + kSettings + "}",
       "missing field `content`"},
      {"a title twice", R"({"format":1,"title":"T","title":"U","language":"en","settings":)" + kSettings +
                            R"(,"content":[]})",
       "duplicate field `title`"},
      {"a run's text twice", with(kSettings, R"([{"type":"paragraph","runs":[{"text":"a","text":"b"}]}])"),
       "duplicate field `text`"},
      {"a role not known", with(kSettings, R"([{"type":"heading","role":"act","label":""}])"),
       "unknown variant `act`, expected one of `part`, `chapter`, `scene`"},
      {"a page size not known",
       with(R"({"style":"book","titlePage":false,"pageSize":"a5","face":"serif","paragraphs":"english","spacing":"tight"})",
            "[]"),
       "unknown variant `a5`, expected `a4` or `letter`"},
      {"a block without type", with(kSettings, R"([{"runs":[]}])"), "missing field `type`"},
      {"a block type not known", with(kSettings, R"([{"type":"image"}])"),
       "unknown variant `image`, expected one of `heading`, `paragraph`, `dialogue`, `sceneBreak`"},
      {"a heading without label", with(kSettings, R"([{"type":"heading","role":"part"}])"), "missing field `label`"},
      {"a setting missing",
       with(R"({"style":"book","titlePage":false,"pageSize":"a4","face":"serif","paragraphs":"english"})", "[]"),
       "missing field `spacing`"},
      {"a string for a number", R"({"format":"1","title":"T","language":"en","settings":)" + kSettings +
                                    R"(,"content":[]})",
       "invalid type: string \"1\", expected u32"},
      {"a negative word count", R"({"format":1,"title":"T","language":"en","words":-5,"settings":)" + kSettings +
                                    R"(,"content":[]})",
       "invalid value: integer `-5`, expected u64"},
      {"a depth past 32 bits", with(kSettings, R"([{"type":"heading","role":"part","label":"","depth":4294967296}])"),
       "invalid value: integer `4294967296`, expected u32"},
      {"neither object nor array", R"("a book")", "invalid type: string \"a book\", expected struct ExportModel"},
      {"a short positional model", R"([1,"T"])", "invalid length 2, expected struct ExportModel with 8 elements"},
  };
  for (const auto& c : cases) {
    ModelRead read = read_model(c.text);
    // EXPECT lets the remaining cases run after a failure, and the label tells which case it was.
    EXPECT_FALSE(read.model) << c.what;
    EXPECT_EQ(read.failure, c.message) << c.what;
  }
}

TEST(ExportModel, DefaultsUnknownKeysAndTheVersionRule) {
  // Unknown keys are placed at several levels: in the model, the settings, the scene break, the
  // heading and the run. Reading must skip them wherever they stand, and the checks on the written
  // data below show that those in the content are not passed on.
  ExportModel m = read_ok(R"({"format":0,"title":"  T ","language":"en","extra":{"x":1},"settings":)" +
                          std::string(R"({"style":"book","titlePage":false,"pageSize":"letter","face":"mono",)"
                                      R"("paragraphs":"block","spacing":"airy","future":true},)") +
                          R"("content":[{"type":"sceneBreak","label":"x"},{"type":"heading","role":"scene","label":"",)"
                          R"("depth":null,"colour":"red"},{"type":"dialogue","runs":[{"text":"x","italic":false,)"
                          R"("bold":true,"size":3}]}]})");
  // Author, surname and words are absent from the text, so these are the defaults.
  EXPECT_EQ(m.author, "");
  EXPECT_EQ(m.surname, "");
  EXPECT_EQ(m.words, 0u);
  EXPECT_EQ(m.settings.face, Face::Mono);
  // ASSERT, because the lines below index into the content and would run past its end if a block
  // were lost.
  ASSERT_EQ(m.content.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<SceneBreak>(m.content[0]));
  // Null reads as no depth at all. A depth of 0 would count as present, as it does in the first
  // test, where it is written out.
  EXPECT_FALSE(std::get<Heading>(m.content[1]).depth);
  auto data = m.to_data();
  ASSERT_TRUE(data);
  // The title keeps its spaces; a null depth and false flags are not written.
  EXPECT_NE(data->find(R"("title":"  T ")"), std::string::npos);
  // The match is one unbroken string, so it also proves that nothing was written between these
  // members: no label on the scene break, no depth or colour on the heading.
  EXPECT_NE(data->find(R"({"type":"sceneBreak"},{"type":"heading","role":"scene","label":"","title":""})"),
            std::string::npos);
  EXPECT_NE(data->find(R"({"text":"x","bold":true})"), std::string::npos);
  // Format 0 reads, but no export of it goes ahead.
  Status format = check_format(m);
  // Reading and the version rule are separate steps: read_model accepts format 0, and only
  // check_format turns it away.
  ASSERT_FALSE(format);
  EXPECT_EQ(format.error().message(), "bad request: export model format 0 (this Velnor reads 1)");
  EXPECT_TRUE(check_format(read_ok(kNuit)));
}

TEST(ExportModel, PositionalFormsReadLikeObjects) {
  // In an array the place alone says which field is meant: format, title, author, surname,
  // language, words, settings, content. A block starts with its type, and a run is text, italic,
  // bold.
  ExportModel m = read_ok(
      R"([1,"Nuit","  Ana Lima ","Lima","fr-FR",1234,["book",true,"a4","serif","french","normal"],)"
      R"([["heading","chapter",0,"Chapitre 1"],["paragraph",[["Il pleuvait.",true]]]]])");
  auto a = m.to_data();
  auto b = read_ok(kNuit).to_data();
  ASSERT_TRUE(a && b);
  // Comparing the written data covers the fields that reach book.json in one step, the normalised
  // author and language among them.
  EXPECT_EQ(*a, *b);
  // Runs and headings may leave off trailing fields, so ["a"] is a run without flags. A field in
  // the middle needs a placeholder: false stands for italic before bold, and null for the depth
  // before the label.
  ExportModel runs = read_ok(with(kSettings, R"([["dialogue",[["a"],["b",false,true]]],["sceneBreak"],)"
                                             R"(["heading","part",null,"I","Title"]])"));
  const auto& d = std::get<Dialogue>(runs.content[0]);
  EXPECT_EQ(d.runs[1].text, "b");
  EXPECT_TRUE(d.runs[1].bold);
  EXPECT_EQ(std::get<Heading>(runs.content[2]).title, "Title");
}

TEST(ExportModel, BookJsonLanguageIsThePrimarySubtag) {
  // The part before the first hyphen or underscore is kept in lower case when it is two or three
  // ASCII letters. Otherwise the answer is "en": "x" is too short, "fra1" holds a digit, and the
  // Greek tag has no ASCII letters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fr-FR", "fr"}, {"Fr", "fr"},  {"fr-CA", "fr"}, {"de_CH", "de"}, {"pt_BR", "pt"}, {"EN", "en"},
      {"yue", "yue"},  {"tlh", "tlh"}, {"x", "en"},    {"", "en"},      {"fra1", "en"},  {"ελ", "en"},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(data_language(tag), expected) << tag;
}

TEST(ExportModel, BookJsonEscapesWhatJsonRequires) {
  // The backslashes sit in a raw string, so it is the JSON reader that decodes them. The run then
  // holds a real quote, backslash, control character and line feed, which to_data must escape
  // again, while é stays as plain UTF-8.
  ExportModel m = read_ok(with(kSettings, R"([{"type":"paragraph","runs":[{"text":"a\"b\\c\u0001\n é"}]}])"));
  // Set after reading, so this tests the trimming that to_data does by itself. The no-break space
  // has to count as white space, or the author would not come out empty.
  m.author = " \u00A0 ";
  auto data = m.to_data();
  ASSERT_TRUE(data);
  EXPECT_NE(data->find(R"("author":"")"), std::string::npos);
  EXPECT_NE(data->find(R"("text":"a\"b\\c\u0001\n é")"), std::string::npos);
}

TEST(ExportModel, AMemberOfACallBodyIsReadAsWritten) {
  // The outer "format" must not be confused with the model's own. The repeated key inside the
  // model has to be reported, which works only if the member is read from its text and not from a
  // parsed tree that keeps one value for each key.
  ModelRead dup = read_model_member(R"({"model":{"format":1,"format":1},"format":"pdf"})", "model");
  EXPECT_EQ(dup.failure, "duplicate field `format`");
  ModelRead missing = read_model_member(R"({"format":"pdf"})", "model");
  EXPECT_EQ(missing.failure, "missing field `model`");
  ModelRead good = read_model_member(std::string(R"({"model":)") + kNuit + "}", "model");
  EXPECT_TRUE(good.model) << good.failure;
}

}  // namespace
}  // namespace velnor::exports
