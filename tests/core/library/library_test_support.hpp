// Book files and a library on a scratch folder for the library tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files/zip_writer.hpp"
#include "library/library.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"
#include "velnor/archive.hpp"

namespace velnor::test {

namespace fs = std::filesystem;

// Two book ids the library tests use.
inline const std::string kA = "0a0a0a0a-0000-4000-8000-00000000000a";
inline const std::string kB = "0b0b0b0b-0000-4000-8000-00000000000b";

inline Manifest manifest(std::string id, std::string title, std::uint32_t format = 1) {
  Manifest m;
  m.format = format;
  m.id = std::move(id);
  m.title = std::move(title);
  return m;
}

// A book file written by the book layer itself, with optional extra entries of any name.
inline void write_book(const fs::path& path, const Manifest& m, std::string_view snapshot = "snap",
                       const std::vector<std::pair<std::string, std::string>>& extras = {}) {
  fs::create_directories(path.parent_path());
  auto text = manifest_pretty(m);
  ASSERT_TRUE(text.ok());
  std::vector<files::ZipEntry> entries{{"mimetype", archive::kMimeType, true},
                                       {"manifest.json", *text, false},
                                       {"book.loro", snapshot, true}};
  for (const auto& [name, data] : extras) entries.push_back({name, data, true});
  auto written = files::write_zip_carrying(path, entries, std::nullopt);
  ASSERT_TRUE(written.ok()) << written.error().message();
}

inline std::optional<Manifest> peek(const fs::path& path) {
  auto m = archive::peek_manifest(path);
  if (!m) return std::nullopt;
  return *m;
}

// The layout the application uses: a library folder and a data folder holding the index.
struct LibraryPlace {
  ScratchDir temp;
  fs::path root = temp.path() / "Documents" / "Velnor";
  fs::path data = temp.path() / "data";
  fs::path index = data / "library.json";
  fs::path elsewhere = temp.path() / "elsewhere";
  // Dates the scans' readings; `settle` makes every book look written long before.
  Clock clock = system_seconds;

  void settle() {
    clock = [] { return system_seconds() + 3600; };
  }

  Library open() {
    auto library = Library::open(root, index, clock);
    EXPECT_TRUE(library.ok()) << library.error().message();
    return std::move(library).value();
  }
};

inline const Entry* entry_with_path(const Library& library, const fs::path& path) {
  for (const auto& e : library.entries()) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

}  // namespace velnor::test
