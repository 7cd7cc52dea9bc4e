#include "library/peek_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "velnor/archive.hpp"

namespace velnor {

namespace fs = std::filesystem;

namespace {

// Below this many files to read, threads cost more than they save.
constexpr std::size_t kParallelFrom = 32;
constexpr unsigned kMaxReaders = 4;

}  // namespace

std::optional<PeekCache::Stamp> PeekCache::stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  Stamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  s.changed_s = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return s;
}

std::vector<Result<Manifest>> PeekCache::peek_all(const std::vector<fs::path>& paths) {
  std::vector<std::optional<Result<Manifest>>> out(paths.size());
  std::vector<std::optional<Stamp>> stamps(paths.size());
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    stamps[i] = stamp_of(paths[i]);
    auto kept = kept_.find(paths[i].string());
    if (stamps[i] && kept != kept_.end() && kept->second.stamp == *stamps[i]) {
      out[i] = kept->second.manifest;
    } else {
      to_read.push_back(i);
    }
  }

  auto read = [&](std::size_t k) { out[to_read[k]] = archive::peek_manifest(paths[to_read[k]]); };
  if (to_read.size() < kParallelFrom) {
    for (std::size_t k = 0; k < to_read.size(); ++k) read(k);
  } else {
    std::atomic<std::size_t> next{0};
    auto reader = [&] {
      for (std::size_t k = next++; k < to_read.size(); k = next++) read(k);
    };
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders);
    std::vector<std::thread> readers;
    for (unsigned t = 1; t < count; ++t) readers.emplace_back(reader);
    reader();
    for (auto& t : readers) t.join();
  }

  for (std::size_t k : to_read) {
    // A file changed while it was read is read again at the next scan.
    const fs::path& path = paths[k];
    if (stamps[k] && stamp_of(path) == stamps[k]) {
      kept_.insert_or_assign(path.string(), Kept{*stamps[k], *out[k]});
    } else {
      kept_.erase(path.string());
    }
  }
  std::vector<Result<Manifest>> answers;
  answers.reserve(paths.size());
  for (auto& answer : out) answers.push_back(std::move(*answer));
  return answers;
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
