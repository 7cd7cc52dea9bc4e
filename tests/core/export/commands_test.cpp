// The export commands as the page calls them, over a fake layout that makes small
// real PDFs: previews and their ids, pages, export files and clean copies.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <atomic>
#include <functional>
#include <fstream>

#include "data/data_dirs.hpp"
#include "export/commands.hpp"
#include "export/file.hpp"
#include "export/preview.hpp"
#include "export_fixtures.hpp"
#include "ipc/framings.hpp"
#include "library/library_state.hpp"
#include "support/command_runner.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"
#include "files/zip_reader.hpp"
#include "velnor/archive.hpp"

namespace velnor::exports {
namespace {

namespace fs = std::filesystem;
using velnor::test::answer_json;
using velnor::test::raw_call;

// Runs export commands by name and JSON against a scratch library, and checks the answers, the
// failure texts and the files left on disk. The runner gives the commands a library, a preview
// state and a fake layout. The fake turns blocks into a known number of pages, and its counter
// tells a fresh layout from a reused one. Preview ids, the kept layout and the counter last
// through a whole test, so the order of calls inside a test matters. The PreviewRules tests work
// on a PreviewState or a Compiled directly, without commands.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the address given when the surface was created, so the bytes land in that
  // string. They are binary and not null-terminated, hence the explicit length.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PDF of `pages` pages of 200 × 300 pt.
std::string small_pdf(int pages) {
  std::string pdf;
  // cairo keeps the address of pdf and writes to it until the surface is finished, so the string
  // has to outlive the surface. The size is in points, which is why a rendered page reports 200pt
  // by 300pt.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &pdf, 200, 300);
  // A fixed date, so two PDFs of the same pages are the same bytes in any second.
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    // The width grows with the index, 20 pt on page 0 and 22 pt on page 2, so the pages of one PDF
    // differ from one another.
    cairo_rectangle(cr, 10, 10, 20 + i, 20);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  // The context holds its own reference to the surface. With it gone, the next line drops the last
  // reference, which finishes the PDF and writes its end through append; until then pdf is
  // truncated.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return pdf;
}

// Pages as many as the model has blocks (at least one); format failures as the real one.
struct FakeLayout final : Layout {
  // Counts layouts begun, including those that then fail; a call that is no longer wanted returns
  // earlier and is not counted. It is atomic, so a test can read it whichever thread runs lay_out.
  std::atomic<int> laid{0};
  // Once set, this error answers further layouts until a test resets it.
  std::optional<Error> fail;
  // An empty optional says the layout is no longer wanted, which is neither a document nor an
  // error. An empty wanted function means there is nothing to ask, and the layout goes ahead.
  Result<std::optional<Compiled>> lay_out(const std::string& book_json, const StillWanted& wanted) override {
    if (wanted && !wanted()) return std::optional<Compiled>();
    ++laid;
    if (fail) return *fail;
    int blocks = 1;
    // The search relies on book_json opening a block's object with the key "type" and no space
    // after the brace. Searching again from at + 1 moves past the match just counted.
    for (std::size_t at = book_json.find("{\"type\""); at != std::string::npos; at = book_json.find("{\"type\"", at + 1)) {
      ++blocks;
    }
    // The count began at 1, so it is one too high: 12 blocks give 13 and then 12 pages. An empty
    // book stays at 1 and still gets one page.
    int pages = blocks > 1 ? blocks - 1 : 1;
    return std::optional<Compiled>(Compiled(small_pdf(pages), static_cast<std::uint32_t>(pages)));
  }
};

// Format 1 is the one the commands accept; tests pass 0 or 2 to be refused. The blocks are
// identical, so two models with the same count and title are equal, which the tests of the kept
// layout rely on.
Json model_json(int blocks, std::string title = "Nuit", int format = 1) {
  Json content = Json::array();
  // The nested braces make "runs" an array holding one object, so a test can reach the text as
  // content[i].runs[0].text.
  for (int i = 0; i < blocks; ++i) content.push_back({{"type", "paragraph"}, {"runs", {{{"text", "x"}}}}});
  return Json{{"format", format}, {"title", title}, {"language", "en"},
              {"settings", {{"style", "book"}, {"titlePage", false}, {"pageSize", "a4"}, {"face", "serif"},
                            {"paragraphs", "english"}, {"spacing", "normal"}}},
              {"content", content}};
}

// Members are destroyed in reverse order, so the runner and the layout go before the scratch
// folder that holds the library. The test and the commands share one layout object, which is how a
// test sets fail or reads laid between calls.
struct ExportCommands : ::testing::Test {
  velnor::test::ScratchDir dir;
  fs::path root = dir / "Velnor";
  std::shared_ptr<FakeLayout> layout = std::make_shared<FakeLayout>();
  velnor::test::CommandRunner runner;

  ExportCommands() {
    register_export_commands(runner.table);
    auto library = Library::open(root, dir / "library.json");
    // This is an EXPECT because the ASSERT macros return from the enclosing function, which a
    // constructor does not allow.
    EXPECT_TRUE(library);
    runner.services.manage(std::make_shared<LibraryState>(std::move(library).value()));
    runner.services.manage(std::make_shared<PreviewState>());
    // Managed under the interface type Layout rather than FakeLayout, so the service is registered
    // as the commands' layout and not as a type known to this test alone.
    runner.services.manage<Layout>(layout);
  }

  Outcome run(std::string name, Json args) { return runner.run(std::move(name), std::move(args)); }
  // The index counts from 0, so a book of 12 pages ends at index 11.
  Outcome page(std::uint64_t id, std::uint32_t index) { return run("export_page_svg", {{"id", id}, {"index", index}}); }

  // Several calls started together, answered in the order they finish.
  std::vector<Outcome> together(std::vector<Call> calls) {
    // One slot per call, filled by index, so the returned list lines up with the calls in whatever
    // order the answers arrive.
    std::vector<std::optional<Outcome>> got(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // The callback holds got by reference, so got must stay in place and keep its size until the
      // run below has delivered the answers.
      dispatch_command(runner.table, runner.services, std::move(calls[i]), [&got, i](Outcome o) { got[i] = std::move(o); });
    }
    // The calls were dispatched in the loop above, before this run, so a later preview can
    // overtake an earlier one that has not started.
    runner.io.run();
    // Readies io for another run, as the same test may send more commands.
    runner.io.restart();
    std::vector<Outcome> out;
    // A call that was not answered becomes a failed Outcome, so the test reports it instead of
    // reading an empty optional.
    for (auto& o : got) out.push_back(o.value_or(Outcome::fail("no answer")));
    return out;
  }
};

TEST_F(ExportCommands, PreviewIdsAndPages) {
  // Id 0 belongs to no preview, even before the first one is made.
  EXPECT_EQ(page(0, 0).failure, "bad request: preview 0 is out of date");
  Outcome first = run("export_preview", {{"model", model_json(12)}});
  EXPECT_EQ(answer_json(first), (Json{{"id", 1}, {"pages", 12}}));
  Outcome svg = page(1, 11);
  ASSERT_TRUE(svg.ok) << svg.failure;
  std::string text = answer_json(svg).get<std::string>();
  // Searching backwards from position 0 can match at the start alone, so this is a starts-with
  // test. The other rfind checks here work the same way.
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("width=\"200pt\" height=\"300pt\""), std::string::npos) << text.substr(0, 300);
  // One past the last page: the message repeats the index as sent and gives the number of pages.
  EXPECT_EQ(page(1, 12).failure, "bad request: no page 12 (the book has 12)");

  // A failed preview keeps the pages of the last one, under its id.
  EXPECT_EQ(run("export_preview", {{"model", model_json(3, "Nuit", 2)}}).failure,
            "bad request: export model format 2 (this Velnor reads 1)");
  // The command adds the "export: " prefix to this text.
  layout->fail = Error::export_failed("unknown variable: x");
  EXPECT_EQ(run("export_preview", {{"model", model_json(3)}}).failure, "export: unknown variable: x");
  // Preview 1 stays readable although newer previews were asked for, since neither of them
  // produced pages to replace it.
  EXPECT_TRUE(page(1, 0).ok);
  layout->fail.reset();
  // The id is 3 and not 2, so one of the two failed calls above used up a number. Ids rise but may
  // skip, and a caller must take the id from the answer.
  EXPECT_EQ(answer_json(run("export_preview", {{"model", model_json(2)}})), (Json{{"id", 3}, {"pages", 2}}));
  EXPECT_EQ(page(1, 0).failure, "bad request: preview 1 is out of date");
  EXPECT_TRUE(page(3, 1).ok);
}

TEST_F(ExportCommands, OnlyTheLatestPreviewIsLaidOut) {
  // Three asked before any could start: the first two are never laid out.
  std::vector<Call> calls;
  // The block counts differ so that the page count in an answer shows which model was laid out.
  for (int blocks : {4, 5, 6}) calls.push_back(velnor::test::json_call("export_preview", {{"model", model_json(blocks)}}));
  auto answers = together(std::move(calls));
  // The answers come in the order of the calls: 1 and 2 were overtaken, and 3 has the six pages of
  // the last model.
  EXPECT_EQ(answers[0].failure, "bad request: preview 1 is out of date");
  EXPECT_EQ(answers[1].failure, "bad request: preview 2 is out of date");
  EXPECT_EQ(answer_json(answers[2]), (Json{{"id", 3}, {"pages", 6}}));
  EXPECT_EQ(layout->laid.load(), 1);
}

// Rendering page 0 first means the original has already been used when it is copied. After the
// reset, a copy that still pointed into the original would read freed memory while rendering page
// 1.
TEST(PreviewRules, ACopiedLayoutRendersAfterTheOriginalIsGone) {
  auto original = std::make_unique<Compiled>(small_pdf(2), 2);
  ASSERT_TRUE(original->page_svg(0));
  Compiled copy = *original;
  original.reset();
  auto svg = copy.page_svg(1);
  ASSERT_TRUE(svg) << svg.error().message();
  EXPECT_NE(svg->find("<svg"), std::string::npos);
  // Two pages have the indexes 0 and 1, so 2 is refused.
  EXPECT_FALSE(copy.page_svg(2));
}

// A fresh state numbers from 1, so older is 1 and newer is 2. The page counts 4 and 9 tell the two
// layouts apart afterwards.
TEST(PreviewRules, ALateOlderLayoutIsNotKept) {
  PreviewState state;
  std::uint64_t older = ask_preview(state);
  std::uint64_t newer = ask_preview(state);
  // Asking for the newer preview is enough to make the older one stale; nothing has been kept yet.
  EXPECT_FALSE(is_latest(state, older));
  auto kept = keep_preview(state, newer, Compiled("", 4));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->id, 2u);
  auto late = keep_preview(state, older, Compiled("", 9));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "bad request: preview 1 is out of date");
  // The refused layout must leave the state as it was: still id 2 with its 4 pages, not 9.
  EXPECT_EQ(state.last->id, 2u);
  EXPECT_EQ(state.last->document.pages(), 4u);
}

// The Export button after the preview: the kept layout's PDF when the model is the one
// it was made from; a layout of its own when anything the layout reads differs.
TEST_F(ExportCommands, APdfOfThePreviewedModelIsThePreviewsOwn) {
  const Json shown = model_json(3);
  ASSERT_TRUE(run("export_preview", {{"model", shown}}).ok);
  ASSERT_EQ(layout->laid.load(), 1);
  // The kept PDF: a layout made no more than once, whatever its bytes; the pages stay readable.
  ASSERT_TRUE(run("export_file", {{"model", shown}, {"format", "pdf"}}).ok);
  EXPECT_EQ(layout->laid.load(), 1);
  // Comparing whole files works because small_pdf fixes the creation date.
  EXPECT_EQ(velnor::test::read_bytes(root / "Exports/Nuit.pdf"), small_pdf(3));
  EXPECT_TRUE(page(1, 2).ok);

  // One change per case, covering the text, its marks, the block types, the title details and the
  // settings. Reusing the kept PDF for a changed model would hand the user a file of the old one,
  // so a new model field that affects the layout belongs in this table.
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  } cases[] = {
      {"a letter of the title", [](Json& m) { m["title"] = "Nuiu"; }},
      {"a letter of a run", [](Json& m) { m["content"][2]["runs"][0]["text"] = "y"; }},
      {"a run made italic", [](Json& m) { m["content"][0]["runs"][0]["italic"] = true; }},
      {"a paragraph made dialogue", [](Json& m) { m["content"][1]["type"] = "dialogue"; }},
      {"a scene break added", [](Json& m) { m["content"].push_back({{"type", "sceneBreak"}}); }},
      {"the author", [](Json& m) { m["author"] = "Ana"; }},
      {"the surname", [](Json& m) { m["surname"] = "Lima"; }},
      {"the language", [](Json& m) { m["language"] = "fr"; }},
      {"a language tag that the layout reads alike", [](Json& m) { m["language"] = "en-GB"; }},
      {"the words", [](Json& m) { m["words"] = 4; }},
      {"the style", [](Json& m) { m["settings"]["style"] = "manuscript"; }},
      {"the title page", [](Json& m) { m["settings"]["titlePage"] = true; }},
      {"the page size", [](Json& m) { m["settings"]["pageSize"] = "letter"; }},
      {"the face", [](Json& m) { m["settings"]["face"] = "sans"; }},
      {"the paragraphs", [](Json& m) { m["settings"]["paragraphs"] = "french"; }},
      {"the spacing", [](Json& m) { m["settings"]["spacing"] = "tight"; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so changes do not add up and a failure points at a single field.
    Json changed = shown;
    c.change(changed);
    // Taken inside the loop, so a case is measured against its own start and not against a running
    // total.
    int before = layout->laid.load();
    Outcome written = run("export_file", {{"model", changed}, {"format", "pdf"}});
    ASSERT_TRUE(written.ok) << c.what << ": " << written.failure;
    EXPECT_EQ(layout->laid.load(), before + 1) << c.what;
    // The path comes from the answer, since the changed title also changes the file name.
    const fs::path file = answer_json(written)["path"].get<std::string>();
    // The added scene break is a fourth block, and so a fourth page in the fake. Building a
    // std::string makes this a comparison of text rather than of pointers.
    const int pages = c.what == std::string("a scene break added") ? 4 : 3;
    EXPECT_EQ(velnor::test::read_bytes(file), small_pdf(pages)) << c.what;
  }
  // The exports' own layouts never replace the preview: the shown model still gets its PDF.
  int before = layout->laid.load();
  ASSERT_TRUE(run("export_file", {{"model", shown}, {"format", "pdf"}}).ok);
  EXPECT_EQ(layout->laid.load(), before);

  // A newer preview of another model: the first one's export is laid out again.
  ASSERT_TRUE(run("export_preview", {{"model", model_json(2)}}).ok);
  before = layout->laid.load();
  ASSERT_TRUE(run("export_file", {{"model", shown}, {"format", "pdf"}}).ok);
  EXPECT_EQ(layout->laid.load(), before + 1);
  // A layout that fails is the export's failure, with no file written in its place.
  layout->fail = Error::export_failed("boom");
  // The new title differs from the kept model, which forces a layout, and it names a file no
  // earlier step wrote, so the check below is meaningful.
  EXPECT_EQ(run("export_file", {{"model", model_json(3, "Autre")}, {"format", "pdf"}}).failure, "export: boom");
  EXPECT_FALSE(fs::exists(root / "Exports/Autre.pdf"));
}

// The Export button whose model is the preview's own sends its id alone: the kept PDF
// goes out under the kept model's title, and only while that preview is the kept one.
TEST_F(ExportCommands, ThePreviewsPdfByItsId) {
  EXPECT_EQ(run("export_preview_pdf", {{"id", 0}}).failure, "bad request: preview 0 is out of date");
  ASSERT_TRUE(run("export_preview", {{"model", model_json(3, "Nuit d’été")}}).ok);
  // No model is sent here, so the file name can come only from the model kept with the preview.
  // The curly apostrophe and the accents stay in it.
  Outcome written = run("export_preview_pdf", {{"id", 1}});
  EXPECT_EQ(answer_json(written), (Json{{"path", (root / "Exports/Nuit d’été.pdf").string()}}));
  EXPECT_EQ(velnor::test::read_bytes(root / "Exports/Nuit d’été.pdf"), small_pdf(3));
  EXPECT_EQ(layout->laid.load(), 1);

  ASSERT_TRUE(run("export_preview", {{"model", model_json(2)}}).ok);
  EXPECT_EQ(run("export_preview_pdf", {{"id", 1}}).failure, "bad request: preview 1 is out of date");
  // A failed preview keeps the last one, and its PDF.
  layout->fail = Error::export_failed("boom");
  EXPECT_FALSE(run("export_preview", {{"model", model_json(5)}}).ok);
  EXPECT_TRUE(run("export_preview_pdf", {{"id", 2}}).ok);
  EXPECT_EQ(velnor::test::read_bytes(root / "Exports/Nuit.pdf"), small_pdf(2));
  // Two previews that worked and one that failed, since the fake counts before it fails. The
  // exports by id added none.
  EXPECT_EQ(layout->laid.load(), 3);
  // The file cannot be written: the failure, and nothing in its place.
  fs::remove(root / "Exports/Nuit.pdf");
  fs::create_directories(root / "Exports/Nuit.pdf/inside");
  Outcome refused = run("export_preview_pdf", {{"id", 2}});
  EXPECT_EQ(refused.failure.rfind("disk: ", 0), 0u) << refused.failure;
}

TEST(PreviewRules, AKeptLayoutServesOnlyItsOwnModelAndLayout) {
  // Two layouts of the same type and in the same state: what tells them apart is which object is
  // passed.
  FakeLayout made_it, other;
  PreviewState state;
  const ExportModel shown = test::model(Style::Book, {test::para("Alpha."), Block{SceneBreak{}}, test::para("Beta.")});
  EXPECT_FALSE(kept_layout_of(state, shown, made_it));
  // The id is asked for in the same call, so it is the latest and the layout is accepted. The
  // model and the layout's address record what the PDF was made from.
  ASSERT_TRUE(keep_preview(state, ask_preview(state), Compiled(small_pdf(2), 2), std::make_shared<ExportModel>(shown), &made_it));
  // A copy of the model is passed on purpose: the match goes by content, not by address.
  auto kept = kept_layout_of(state, ExportModel(shown), made_it);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->pdf(), small_pdf(2));
  EXPECT_EQ(kept->pages(), 2u);
  // Other fonts and template (another layout), or a model one byte or one block apart: not this layout.
  EXPECT_FALSE(kept_layout_of(state, shown, other));
  ExportModel longer = shown;
  // One trailing space on the last paragraph, "Beta." against "Beta. ", is enough to miss.
  std::get<Paragraph>(longer.content[2]).runs[0].text += " ";
  EXPECT_FALSE(kept_layout_of(state, longer, made_it));
  ExportModel fewer = shown;
  fewer.content.pop_back();
  EXPECT_FALSE(kept_layout_of(state, fewer, made_it));
  ExportModel depth = shown;
  depth.content.insert(depth.content.begin(), test::heading(Role::Chapter, "Chapter 1", "", 0));
  ExportModel no_depth = depth;
  // The two models differ just in whether the heading has a depth, so an unset depth must not
  // compare equal to the one set.
  std::get<Heading>(no_depth.content[0]).depth.reset();
  ASSERT_TRUE(keep_preview(state, ask_preview(state), Compiled(small_pdf(3), 3), std::make_shared<ExportModel>(depth), &made_it));
  EXPECT_FALSE(kept_layout_of(state, no_depth, made_it));
  // The unchanged model is still served, which shows that the miss above came from the depth and
  // not from a failure to keep.
  EXPECT_TRUE(kept_layout_of(state, depth, made_it));
  // A layout kept without saying what it came from serves no export.
  ASSERT_TRUE(keep_preview(state, ask_preview(state), Compiled(small_pdf(1), 1)));
  EXPECT_FALSE(kept_layout_of(state, shown, made_it));
}

TEST_F(ExportCommands, ArgumentsAreReadBeforeAnythingHappens) {
  Json no_content = model_json(1);
  no_content.erase("content");
  EXPECT_EQ(run("export_preview", {{"model", no_content}}).failure,
            "invalid args `model` for command `export_preview`: missing field `content`");
  EXPECT_EQ(run("export_file", {{"model", model_json(1)}, {"format", "odt"}}).failure,
            "invalid args `format` for command `export_file`: unknown variant `odt`, expected one of `pdf`, `docx`, "
            "`epub`, `md`");
  // A key given twice is seen in the body as sent.
  Call dup = velnor::test::json_call("export_preview", {{"model", model_json(1)}});
  // A Json object cannot hold the same key twice, so the body is replaced with raw text after the
  // call is built.
  dup.body = R"({"model":{"format":1,"title":"a","title":"b","language":"en","settings":{},"content":[]}})";
  EXPECT_EQ(runner.run(std::move(dup)).failure,
            "invalid args `model` for command `export_preview`: duplicate field `title`");
  // The refused calls reached neither the layout nor the disk.
  EXPECT_EQ(layout->laid.load(), 0);
  EXPECT_FALSE(fs::exists(root / "Exports"));
}

TEST_F(ExportCommands, ExportFiles) {
  // A Markdown text sent with another format is accepted and has no effect.
  Outcome pdf = run("export_file", {{"model", model_json(2)}, {"format", "pdf"}, {"markdown", "ignored"}});
  EXPECT_EQ(answer_json(pdf), (Json{{"path", (root / "Exports/Nuit.pdf").string()}}));
  // Exporting again replaces the file whole.
  run("export_file", {{"model", model_json(5)}, {"format", "pdf"}});
  EXPECT_EQ(velnor::test::read_bytes(root / "Exports/Nuit.pdf"), small_pdf(5));

  // A title of spaces counts as no title, and the file is named Untitled.
  EXPECT_EQ(answer_json(run("export_file", {{"model", model_json(1, "  ")}, {"format", "pdf"}}))["path"],
            (root / "Exports/Untitled.pdf").string());
  EXPECT_TRUE(run("export_file", {{"model", model_json(1)}, {"format", "docx"}}).ok);
  EXPECT_TRUE(run("export_file", {{"model", model_json(1)}, {"format", "epub"}}).ok);
  EXPECT_TRUE(run("export_file", {{"model", model_json(1)}, {"format", "md"}, {"markdown", "# Nuit\n"}}).ok);
  EXPECT_EQ(velnor::test::read_bytes(root / "Exports/Nuit.md"), "# Nuit\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root / "Exports")) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing. Six
  // successful exports leave five files, because the second PDF of Nuit took the place of the
  // first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Nuit.docx", "Nuit.epub", "Nuit.md", "Nuit.pdf", "Untitled.pdf"}));
  EXPECT_EQ(run("export_file", {{"model", model_json(1, "Nuit", 0)}, {"format", "docx"}}).failure,
            "bad request: export model format 0 (this Velnor reads 1)");
}

TEST_F(ExportCommands, MarkdownWithoutTextMakesNoFolder) {
  // A missing key and an explicit null are treated alike.
  for (Json args : {Json{{"model", model_json(1)}, {"format", "md"}},
                    Json{{"model", model_json(1)}, {"format", "md"}, {"markdown", nullptr}}}) {
    EXPECT_EQ(run("export_file", args).failure, "bad request: the Markdown export needs the Markdown text");
  }
  // The text is checked before the folder is made, so a refused export leaves no empty Exports
  // behind.
  EXPECT_FALSE(fs::exists(root / "Exports"));
}

TEST_F(ExportCommands, AFailedWriteLeavesNoPartialFile) {
  // The target is taken by a folder: every format fails, and nothing is left behind.
  for (const char* format : {"pdf", "docx", "epub", "md"}) {
    fs::create_directories(root / "Exports" / (std::string("Nuit.") + format) / "inside");
    // The text is sent with each format because md would otherwise fail for lack of it and not
    // reach the disk.
    Outcome failed = run("export_file", {{"model", model_json(1)}, {"format", format}, {"markdown", "x"}});
    EXPECT_FALSE(failed.ok) << format;
    EXPECT_EQ(failed.failure.rfind("disk: ", 0), 0u) << failed.failure;
  }
  // The blocking folders are the sole entries left, so a temporary file forgotten beside the
  // target would show up here.
  for (const auto& e : fs::directory_iterator(root / "Exports")) EXPECT_TRUE(e.is_directory()) << e.path();
  // A layout that fails writes nothing either.
  layout->fail = Error::export_failed("boom");
  EXPECT_EQ(run("export_file", {{"model", model_json(1, "Other")}, {"format", "pdf"}}).failure, "export: boom");
  EXPECT_FALSE(fs::exists(root / "Exports/Other.pdf"));
}

TEST_F(ExportCommands, CleanCopies) {
  auto net = [&](const std::string& manifest) {
    std::string body;
    auto n = static_cast<std::uint32_t>(manifest.size());
    // The body opens with the manifest's length as four bytes, lowest first, then the manifest,
    // then the snapshot up to the end. A manifest of 35 bytes gives 23 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xFF);
    return runner.run(raw_call("export_net", body + manifest + "SNAPSHOT"));
  };
  // The j delimiter is needed because the title ends in a parenthesis followed by a quote, which
  // would close a plain raw string.
  Outcome copy = net(R"j({"format":1,"id":"a-1","title":"Nuit (clean)","words":3,"createdAt":"x"})j");
  ASSERT_TRUE(copy.ok) << copy.failure;
  fs::path path = root / "Exports/Nuit (clean).velnor";
  EXPECT_EQ(answer_json(copy)["path"], path.string());
  auto zip = files::ZipReader::open(path);
  ASSERT_TRUE(zip);
  std::vector<std::string> entries;
  for (const auto& e : zip->entries()) entries.push_back(e.name);
  // The entries are compared in archive order, with mimetype first.
  EXPECT_EQ(entries, (std::vector<std::string>{"mimetype", "manifest.json", "book.loro"}));
  auto book = archive::read(path);
  ASSERT_TRUE(book);
  // Reading the copy back gives exactly the bytes that followed the manifest.
  EXPECT_EQ(book->bytes, "SNAPSHOT");
  EXPECT_EQ(book->manifest.id, "a-1");
  // Manifest fields without a member of their own, such as words, survive in rest.
  EXPECT_EQ(book->manifest.rest["words"], 3);

  EXPECT_EQ(net(R"({"format":1,"id":"a-1","title":"  "})").failure, "bad request: the copy has no title");
  EXPECT_EQ(net(R"({"format":2,"id":"a-1","title":"N"})").failure,
            "bad request: the copy asks for a newer Velnor than this one");
  EXPECT_EQ(net(R"({"format":1,"id":"../x","title":"N"})").failure, "bad request: invalid book id \"../x\"");
  EXPECT_EQ(runner.run(velnor::test::json_call("export_net", Json::object())).failure, "bad request: expected raw bytes");
  // The two refused copies titled N left no file.
  EXPECT_FALSE(fs::exists(root / "Exports/N.velnor"));
}

}  // namespace
}  // namespace velnor::exports
