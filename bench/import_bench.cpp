// The core's read of a 100,000-word manuscript in each format: the sniffing, the
// archive parts inflated or the text decoded, and the answer's JSON, from bytes in
// memory (read_named). The files come from the corpus generator's --bench mode.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "import/read.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& files() {
  static const fs::path dir = [] {
    fs::path d = fs::path(VELNOR_BINARY_DIR) / "bench-manuscripts";
    if (!fs::exists(d / "bench.docx")) {
      const std::string command = "python3 '" VELNOR_SOURCE_DIR "/tests/fixtures/manuscripts/make_manuscripts.py' --bench '" + d.string() + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return d;
  }();
  return dir;
}

std::string bytes_of(const char* name) {
  std::ifstream in(files() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void read_named(benchmark::State& state, const char* name) {
  const std::string bytes = bytes_of(name);
  for (auto _ : state) {
    auto read = velnor::import::read_named(bytes, name);
    if (!read) state.SkipWithError(read.error().message().c_str());
    std::string answer = velnor::import::to_json(std::move(*read)).dump();
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK_CAPTURE(read_named, docx, "bench.docx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_named, odt, "bench.odt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_named, markdown, "bench.md")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_named, text, "bench.txt")->Unit(benchmark::kMillisecond);

}  // namespace
