// Book files and a library on a scratch folder for the library tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/zip_writer.hpp"
#include "library/library.hpp"
#include "library/scratch_folder.hpp"
#include "velnor/archive.hpp"

namespace velnor::test {

namespace fs = std::filesystem;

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

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The layout the application uses: a library folder and a data folder holding the index.
struct LibraryPlace {
  TempDir temp;
  fs::path root = temp.path() / "Documents" / "Velnor";
  fs::path data = temp.path() / "data";
  fs::path index = data / "library.json";
  fs::path elsewhere = temp.path() / "elsewhere";

  Library open() {
    auto library = Library::open(root, index);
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
