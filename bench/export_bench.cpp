// Exporting a generated novel of 100,000 words: the PDF through the typesetting helper
// (first layout with the helper's start, warm unchanged, warm with one paragraph
// changed), one page as SVG, DOCX and EPUB files; beside them Debian's pandoc from the
// same book in Markdown and LibreOffice from our DOCX to PDF; the helper's memory
// after 20 previews; and one long paragraph against the same text in 1 KB paragraphs.
// Figures are printed, nothing is asserted.
#include <benchmark/benchmark.h>

// g++ 12 sees the copies of a model's blocks as reading uninitialised fields (it does not
// follow the variant's active member); the models here are whole.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "export/assets.hpp"
#include "export/file.hpp"
#include "export/typesetter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velnor::exports;

const char* kWords[] = {"the", "rain", "came", "down", "over", "quiet", "town", "and", "she", "walked", "slowly",
                        "toward", "river", "where", "lights", "trembled", "on", "black", "water", "night"};

std::string sentence(unsigned& seed, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (i) s += ' ';
    s += kWords[(seed >> 16) % 20];
  }
  return s + ".";
}

// Three parts of ten chapters, each of about 3,333 words in paragraphs and dialogue.
ExportModel novel() {
  ExportModel m;
  m.title = "The Long Night";
  m.author = "Ana Lima";
  m.surname = "Lima";
  m.language = "en";
  m.words = 100000;
  m.settings.style = Style::Book;
  m.settings.title_page = true;
  unsigned seed = 7;
  int words = 0;
  for (int part = 1; part <= 3; ++part) {
    Heading part_heading;
    part_heading.depth = 0;
    part_heading.label = "Part " + std::to_string(part);
    part_heading.title = "The Town";
    m.content.emplace_back(std::move(part_heading));
    for (int chapter = 1; chapter <= 10; ++chapter) {
      Heading chapter_heading;
      chapter_heading.role = Role::Chapter;
      chapter_heading.depth = 1;
      chapter_heading.label = "Chapter " + std::to_string((part - 1) * 10 + chapter);
      m.content.emplace_back(std::move(chapter_heading));
      for (int p = 0; p < 40 && words < 100000; ++p) {
        if (p == 20) m.content.push_back(SceneBreak{});
        if (p % 5 == 4) {
          m.content.push_back(Dialogue{{Run{sentence(seed, 12)}}});
          words += 12;
        } else {
          m.content.push_back(Paragraph{{Run{sentence(seed, 40)}, Run{sentence(seed, 30), true, false}}});
          words += 70;
        }
      }
    }
  }
  return m;
}

std::string markdown_of(const ExportModel& m) {
  std::string md = "# " + m.title + "\n\n";
  for (const Block& b : m.content) {
    if (const auto* h = std::get_if<Heading>(&b)) {
      md += (h->role == Role::Part ? "# " : "## ") + h->label + "\n\n";
    } else if (const auto* p = std::get_if<Paragraph>(&b)) {
      md += p->runs[0].text + " *" + p->runs[1].text + "*\n\n";
    } else if (const auto* d = std::get_if<Dialogue>(&b)) {
      md += "— " + d->runs[0].text + "\n\n";
    } else {
      md += "* * *\n\n";
    }
  }
  return md;
}

// The text of the first paragraph at or after block `at`.
std::string& paragraph_text(ExportModel& m, std::size_t at) {
  while (!std::holds_alternative<Paragraph>(m.content[at])) ++at;
  return std::get<Paragraph>(m.content[at]).runs[0].text;
}

HelperSetup built_helper() { return HelperSetup::embedded(); }

struct Shared {
  ExportModel model = novel();
  Typesetter helper{built_helper()};
  fs::path dir;
  Shared() {
    std::string pattern = (fs::temp_directory_path() / "velnor-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    auto warm = compile(helper, model);
    if (!warm) std::fprintf(stderr, "layout failed: %s\n", warm.error().message().c_str());
  }
  ~Shared() { fs::remove_all(dir); }
};

Shared& shared() {
  static Shared s;
  return s;
}

void BM_PdfFirstWithHelperStart(benchmark::State& state) {
  const ExportModel& m = shared().model;
  for (auto _ : state) {
    Typesetter fresh(built_helper());
    auto laid = compile(fresh, m);
    if (!laid) state.SkipWithError(laid.error().message().c_str());
  }
}
BENCHMARK(BM_PdfFirstWithHelperStart)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PdfWarmUnchanged(benchmark::State& state) {
  auto& s = shared();
  std::uint32_t pages = 0;
  for (auto _ : state) {
    auto laid = compile(s.helper, s.model);
    if (!laid) state.SkipWithError(laid.error().message().c_str());
    else pages = (*laid)->pages();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PdfWarmUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PdfWarmOneParagraphChanged(benchmark::State& state) {
  auto& s = shared();
  ExportModel m = s.model;
  auto& run = paragraph_text(m, 200);
  std::string original = run;
  int i = 0;
  for (auto _ : state) {
    run = original + " edit " + std::to_string(++i);
    auto laid = compile(s.helper, m);
    if (!laid) state.SkipWithError(laid.error().message().c_str());
  }
}
BENCHMARK(BM_PdfWarmOneParagraphChanged)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageSvg(benchmark::State& state) {
  auto& s = shared();
  auto laid = compile(s.helper, s.model);
  if (!laid || !*laid) return state.SkipWithError("no layout");
  const Compiled& doc = **laid;
  (void)doc.page_svg(0);  // the PDF is read once per layout
  std::uint32_t page = doc.pages() / 2;
  for (auto _ : state) {
    auto svg = doc.page_svg(page);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_PageSvg)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstPageSvgOfALayout(benchmark::State& state) {
  auto& s = shared();
  auto laid = compile(s.helper, s.model);
  if (!laid || !*laid) return state.SkipWithError("no layout");
  for (auto _ : state) {
    Compiled doc((*laid)->pdf(), (*laid)->pages());
    auto svg = doc.page_svg(0);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_FirstPageSvgOfALayout)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_File(benchmark::State& state, Format format) {
  auto& s = shared();
  for (auto _ : state) {
    auto path = write_export(s.dir, s.model, format, std::nullopt, s.helper);
    if (!path) state.SkipWithError(path.error().message().c_str());
  }
}
BENCHMARK_CAPTURE(BM_File, docx, Format::Docx)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_File, epub, Format::Epub)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Pandoc(benchmark::State& state, const char* extension) {
  auto& s = shared();
  fs::path md = s.dir / "book.md";
  std::ofstream(md) << markdown_of(s.model);
  std::string command = "pandoc '" + md.string() + "' -o '" + (s.dir / "pandoc.").string() + extension + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("pandoc failed (is it installed?)");
  }
}
BENCHMARK_CAPTURE(BM_Pandoc, epub, "epub")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Pandoc, docx, "docx")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LibreOfficeFromOurDocx(benchmark::State& state) {
  auto& s = shared();
  auto docx = write_export(s.dir, s.model, Format::Docx, std::nullopt, s.helper);
  if (!docx) return state.SkipWithError(docx.error().message().c_str());
  std::string command = "soffice -env:UserInstallation=file://" + (s.dir / "profile").string() +
                        " --headless --convert-to pdf --outdir '" + (s.dir / "lo").string() + "' '" +
                        docx->string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("LibreOffice failed");
  }
}
BENCHMARK(BM_LibreOfficeFromOurDocx)->Unit(benchmark::kMillisecond)->Iterations(1);

// A process's resident memory in MiB, 0 when it cannot be read.
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The helper's resident memory after 20 previews of the book, each with a change,
// beside its floor: a helper of its own that laid out one short paragraph.
void BM_HelperMemoryAfter20Previews(benchmark::State& state) {
  auto& s = shared();
  ExportModel m = s.model;
  auto& run = paragraph_text(m, 300);
  std::string original = run;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      run = original + " preview " + std::to_string(i);
      (void)compile(s.helper, m);
    }
  }
  state.counters["helper_rss_MiB"] = resident_mib(s.helper.helper_pid());
  Typesetter bare(built_helper());
  ExportModel one = s.model;
  one.content.resize(1);
  one.content.push_back(Paragraph{{Run{"One paragraph."}}});
  if (!compile(bare, one)) return state.SkipWithError("the bare helper cannot lay out");
  state.counters["floor_rss_MiB"] = resident_mib(bare.helper_pid());
}
BENCHMARK(BM_HelperMemoryAfter20Previews)->Unit(benchmark::kMillisecond)->Iterations(1);

// A paragraph of `kb` thousand bytes of words, or the same words in paragraphs of
// about 1,000 bytes, laid out alone in the book style (first layout of that text).
ExportModel long_text(std::size_t kb, bool split) {
  ExportModel m;
  m.title = "One Paragraph";
  m.language = "en";
  m.settings.style = Style::Book;
  unsigned seed = static_cast<unsigned>(kb) * 2 + (split ? 1 : 0);
  std::string text;
  for (std::size_t total = 0; total < kb * 1000;) {
    if (!text.empty()) text += ' ';
    std::string next = sentence(seed, 12);
    total += next.size() + 1;
    text += next;
    if (split && text.size() >= 1000) {
      m.content.push_back(Paragraph{{Run{std::move(text)}}});
      text.clear();
    }
  }
  if (!text.empty()) m.content.push_back(Paragraph{{Run{std::move(text)}}});
  return m;
}

void BM_LongParagraph(benchmark::State& state, bool split) {
  auto& s = shared();
  ExportModel m = long_text(static_cast<std::size_t>(state.range(0)), split);
  for (auto _ : state) {
    auto laid = compile(s.helper, m);
    if (!laid) state.SkipWithError(laid.error().message().c_str());
    else state.counters["pages"] = (*laid)->pages();
  }
}
BENCHMARK_CAPTURE(BM_LongParagraph, one, false)->Arg(25)->Arg(100)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LongParagraph, in_1kb_paragraphs, true)->Arg(25)->Arg(100)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
