// The entries of a package built in memory (DOCX, EPUB), in the order they are written.
#pragma once

#include <string>
#include <vector>

#include "files/zip_writer.hpp"

namespace velnor::exports {

struct PackageEntry {
  std::string name;
  std::string data;
  bool stored = false;  // true: no compression; false: deflated
};

using Package = std::vector<PackageEntry>;

// Borrowed views for the zip writer; the package must outlive them.
inline std::vector<files::ZipEntry> zip_entries(const Package& package) {
  std::vector<files::ZipEntry> out;
  out.reserve(package.size());
  for (const auto& e : package) out.push_back(files::ZipEntry{e.name, e.data, e.stored});
  return out;
}

}  // namespace velnor::exports
