// Rewriting a book whose snapshot is 3 MB while carrying three 500 KB journals, with
// and without the full flushes, against copying the same bytes once.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/atomic.hpp"
#include "velnor/archive.hpp"

namespace {

namespace fs = std::filesystem;
using velnor::archive::NamedBytes;

// Fills the string eight bytes at a time from a seeded generator, so the same size and seed give
// the same bytes on every run. A size that is not a multiple of 8 would leave its last bytes zero;
// 3,000,000 and 500,000 both divide evenly.
std::string noise(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// Owns a temporary folder holding one book of about 4.5 MB, a 3 MB snapshot and three 500 KB
// journals. Random bytes hardly compress, so the file stays near that size. The destructor removes
// the folder with whatever a benchmark added to it.
struct Fixture {
  fs::path dir;
  fs::path book;
  velnor::Manifest manifest;
  std::string snapshot = noise(3'000'000, 1);

  Fixture() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable string that ends in
    // them.
    std::string pattern = (fs::temp_directory_path() / "velnor-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    book = dir / "Night.velnor";
    manifest.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    manifest.title = "Night";
    manifest.rest["words"] = 90000;
    const std::vector<NamedBytes> journals = {{"journals/a.loro", noise(500'000, 2)},
                                              {"journals/b.loro", noise(500'000, 3)},
                                              {"journals/c.loro", noise(500'000, 4)}};
    if (!velnor::archive::write_carrying(book, manifest, snapshot, journals, false)) std::abort();
  }
  ~Fixture() { fs::remove_all(dir); }
};

void BM_RewriteBook(benchmark::State& state) {
  const bool syncs = state.range(0) != 0;
  const bool lenient = state.range(1) != 0;
  Fixture f;
  // Set only after the fixture is built, and the setting outlives this function, so it is turned
  // on again below for the benchmarks that follow.
  velnor::files::set_syncs_enabled(syncs);
  for (auto _ : state) {
    if (!velnor::archive::write_carrying(f.book, f.manifest, f.snapshot, {}, lenient)) {
      state.SkipWithError("rewrite failed");
      // Leaves the loop without returning, so the flushes are still restored.
      break;
    }
  }
  velnor::files::set_syncs_enabled(true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(f.book)));
}
// The pairs are syncs, then lenient; lenient is measured only with the flushes off.
BENCHMARK(BM_RewriteBook)->ArgNames({"syncs", "lenient"})->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// The baseline: the book's bytes read from one file and written to another, once.
void BM_CopyBytesOnce(benchmark::State& state) {
  Fixture f;
  const fs::path target = f.dir / "copy";
  // With a 1 MiB buffer, a book of 4.5 MB takes about five reads, then one that returns 0 and ends
  // the copy.
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int in = ::open(f.book.c_str(), O_RDONLY);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) std::abort();
    }
    ::close(in);
    ::close(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(f.book)));
}
BENCHMARK(BM_CopyBytesOnce)->Unit(benchmark::kMillisecond);

}  // namespace
