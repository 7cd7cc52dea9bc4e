// PNG encoding of a full window on the blocking pool, and the copy kept at each opening
// with its rotation.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>

#include "backups/backups.hpp"
#include "capture/png.hpp"

namespace {

using namespace velnor;

// A window-like picture: flat panels with rows of small "glyph" specks.
WindowImage window_picture(std::uint32_t w, std::uint32_t h) {
  WindowImage img{w, h, std::size_t{w} * 4, {}};
  img.pixels.resize(img.stride * h);
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t px = x < w / 4 ? 0xffeae6dfu : 0xfffbfaf7u;
      if (y % 24 < 14 && x % 9 < 6 && (rng() & 3) == 0) px = 0xff2b2a28u;
      std::memcpy(img.pixels.data() + y * img.stride + x * 4, &px, 4);
    }
  }
  return img;
}

void BM_EncodeWindowPng(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const WindowImage img = window_picture(w, h);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = capture::encode_png(img);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeWindowPng)->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond);

void BM_BackupAtOpening(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "velnor-backup-bench";
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path book = root / "Book.velnor";
  std::ofstream(book, std::ios::binary) << std::string(static_cast<std::size_t>(state.range(0)), 'x');
  std::uint64_t secs = 1'700'000'000;
  for (auto _ : state) {
    secs += 3600;  // one opening an hour: the rotation has 10 plus a copy a day to keep
    auto made = backups::backup(root / "backups", "bench-book", book, [secs] { return secs; });
    benchmark::DoNotOptimize(made);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_BackupAtOpening)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
