// The listing of a library folder of 1,000 books (every file's manifest peeked, or
// its stamp checked when an earlier scan or the index read it, the index rewritten when
// it changed, the entries turned into the page's JSON), the first listing of a run with
// the index an earlier run wrote and with none, and crash-journal appends of 200 bytes,
// each with its sync.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "files/atomic.hpp"
#include "journal/journal.hpp"
#include "library/library.hpp"
#include "velnor/archive.hpp"
#include "velnor/id.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velnor;

fs::path scratch(const char* what) {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("velnor-bench-" + std::string(what) + "-" + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

struct Shelf {
  fs::path place = scratch("library");
  fs::path root = place / "Velnor";
  fs::path index = place / "data" / "library.json";

  // `settled`: the books were written long before the run, as a writer's are; the
  // index keeps only stamps some seconds old (see FileStamp::settled_before).
  explicit Shelf(int books, bool settled = false) {
    files::set_syncs_enabled(false);  // building the shelf is not what is measured
    fs::create_directories(root);
    const std::string snapshot(20000, 's');
    for (int i = 0; i < books; ++i) {
      Manifest m;
      m.id = new_id();
      m.title = "Book " + std::to_string(i);
      m.rest["words"] = 1000 + i;
      m.rest["createdAt"] = "2026-01-01T00:00:00.000Z";
      m.rest["lastSentence"] = "It was a dark and stormy night, and the rain fell in torrents.";
      (void)archive::write_fresh(root / (m.title + ".velnor"), m, snapshot);
    }
    files::set_syncs_enabled(true);
    if (settled) std::this_thread::sleep_for(std::chrono::seconds(4));
  }
  ~Shelf() {
    std::error_code ec;
    fs::remove_all(place, ec);
  }
};

// A library opened over the shelf and its listing as the page gets it; false (the run
// marked failed) when the library could not be opened.
bool open_and_list(benchmark::State& state, const Shelf& shelf) {
  auto library = Library::open(shelf.root, shelf.index);
  if (!library) {
    state.SkipWithError(library.error().message().c_str());
    return false;
  }
  auto j = entries_to_json(library->entries());
  std::string text = j->dump();
  benchmark::DoNotOptimize(text);
  return true;
}

// What library_list does under the lock, then the JSON text sent to the page.
void BM_LibraryList1000(benchmark::State& state) {
  Shelf shelf(1000, true);
  auto library = Library::open(shelf.root, shelf.index);
  if (!library) {
    state.SkipWithError(library.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    Status refreshed = library->refresh();
    if (!refreshed) state.SkipWithError(refreshed.error().message().c_str());
    auto j = entries_to_json(library->entries());
    std::string text = j->dump();
    benchmark::DoNotOptimize(text);
  }
  state.counters["books"] = static_cast<double>(library->entries().size());
}
BENCHMARK(BM_LibraryList1000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first listing of a run: the library opened anew over the same folder and the
// index an earlier run wrote, which vouches for every file unchanged since.
void BM_LibraryFirstList1000(benchmark::State& state) {
  Shelf shelf(1000, true);
  {
    auto earlier = Library::open(shelf.root, shelf.index);
    if (!earlier) {
      state.SkipWithError(earlier.error().message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    if (!open_and_list(state, shelf)) return;
  }
}
BENCHMARK(BM_LibraryFirstList1000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first listing of a run without an index (lost, or the first run): every book file
// is read, and the index written.
void BM_LibraryFirstList1000NoIndex(benchmark::State& state) {
  Shelf shelf(1000);
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(shelf.index, ec);
    state.ResumeTiming();
    if (!open_and_list(state, shelf)) return;
  }
}
BENCHMARK(BM_LibraryFirstList1000NoIndex)->Unit(benchmark::kMillisecond)->Iterations(10);

void append_200(benchmark::State& state, bool syncs) {
  fs::path dir = scratch("journal");
  files::set_syncs_enabled(syncs);
  const std::string update(200, 'u');
  for (auto _ : state) {
    Status appended = journal::append(dir, "0a0a0a0a-0000-4000-8000-00000000000a", update);
    if (!appended) state.SkipWithError(appended.error().message().c_str());
  }
  files::set_syncs_enabled(true);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BM_JournalAppend200(benchmark::State& state) { append_200(state, true); }
BENCHMARK(BM_JournalAppend200)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// The same appends without the sync: what an append costs besides it.
void BM_JournalAppend200NoSync(benchmark::State& state) { append_200(state, false); }
BENCHMARK(BM_JournalAppend200NoSync)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
