#include "library/peek_cache.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "velnor/archive.hpp"

namespace velnor {

namespace fs = std::filesystem;

namespace {

// Below this many files to read, threads cost more than they save; each reader thread
// takes at least this many files.
constexpr std::size_t kFilesPerReader = 32;
// Reading is mostly waiting on the disk and the kernel: a few threads are enough, and
// the machine's other work keeps its cores.
constexpr unsigned kMaxReaders = 8;

unsigned reader_count(std::size_t files) {
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  const std::size_t wanted = std::max<std::size_t>(files / kFilesPerReader, 1);
  return static_cast<unsigned>(std::min<std::size_t>({wanted, cores, kMaxReaders}));
}

}  // namespace

std::vector<Result<Manifest>> PeekCache::peek_all(const std::vector<fs::path>& paths) {
  std::vector<std::optional<Result<Manifest>>> out(paths.size());
  std::vector<std::optional<FileStamp>> stamps(paths.size());
  std::vector<std::size_t> to_read;
  // Dated before the first reading: a stamp settled by then stays true of every reading.
  const std::uint64_t read_at = clock_();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    stamps[i] = FileStamp::of(paths[i]);
    auto kept = kept_.find(paths[i].string());
    // A file read just after a change may have changed again under the same stamp: it
    // is read once more when its stamp has settled.
    if (stamps[i] && kept != kept_.end() && kept->second.stamp == *stamps[i] &&
        (kept->second.settled || !stamps[i]->settled_before(read_at))) {
      out[i] = kept->second.manifest;
    } else {
      to_read.push_back(i);
    }
  }
  if (to_read.empty()) {
    std::vector<Result<Manifest>> answers;
    answers.reserve(paths.size());
    for (auto& answer : out) answers.push_back(std::move(*answer));
    return answers;
  }

  auto read = [&](std::size_t k) { out[to_read[k]] = archive::peek_manifest(paths[to_read[k]]); };
  const unsigned count = reader_count(to_read.size());
  if (count == 1) {
    for (std::size_t k = 0; k < to_read.size(); ++k) read(k);
  } else {
    std::atomic<std::size_t> next{0};
    auto reader = [&] {
      for (std::size_t k = next++; k < to_read.size(); k = next++) read(k);
    };
    std::vector<std::thread> readers;
    for (unsigned t = 1; t < count; ++t) readers.emplace_back(reader);
    reader();
    for (auto& t : readers) t.join();
  }

  for (std::size_t k : to_read) {
    // A file changed while it was read is read again at the next scan.
    const fs::path& path = paths[k];
    if (stamps[k] && FileStamp::of(path) == stamps[k]) {
      kept_.insert_or_assign(path.string(), Kept{*stamps[k], *out[k], stamps[k]->settled_before(read_at)});
    } else {
      kept_.erase(path.string());
    }
  }
  std::vector<Result<Manifest>> answers;
  answers.reserve(paths.size());
  for (auto& answer : out) answers.push_back(std::move(*answer));
  return answers;
}

void PeekCache::remember(const fs::path& path, const FileStamp& stamp, Manifest manifest) {
  kept_.insert_or_assign(path.string(), Kept{stamp, std::move(manifest), true});
}

std::optional<FileStamp> PeekCache::settled_stamp(const fs::path& path, const Manifest& manifest) const {
  auto kept = kept_.find(path.string());
  if (kept == kept_.end() || !kept->second.settled || !kept->second.manifest) return std::nullopt;
  if (*kept->second.manifest != manifest) return std::nullopt;
  return kept->second.stamp;
}

void PeekCache::keep_only(const std::vector<fs::path>& paths) {
  std::map<std::string, Kept> kept;
  for (const auto& path : paths) {
    auto found = kept_.find(path.string());
    if (found != kept_.end()) kept.insert(std::move(*found));
  }
  kept_ = std::move(kept);
}

}  // namespace velnor
