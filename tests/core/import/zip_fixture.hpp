// Archives built byte by byte for the import tests, over the tiny writer of the files
// tests: entries that share one local header (overlapping entries), and the zip64
// end records that let a directory list more than 65,535 entries.
#pragma once

#include <string>
#include <vector>

#include "files/raw_zip.hpp"

namespace velnor::import::test {

using testing::RawEntry;

struct Listed {
  RawEntry entry;
  int shares = -1;  // index of an earlier entry whose local header and data it points at
};

inline std::string build_archive(const std::vector<Listed>& listed, bool zip64_end = false) {
  using testing::put16;
  using testing::put32;
  std::string out;
  std::string central;
  std::vector<std::uint32_t> offsets;
  for (const Listed& l : listed) {
    const RawEntry& e = l.entry;
    std::uint32_t offset = 0;
    if (l.shares >= 0) {
      offset = offsets[static_cast<std::size_t>(l.shares)];
    } else {
      offset = static_cast<std::uint32_t>(out.size());
      put32(out, 0x04034b50u);
      put16(out, 20);
      put16(out, e.flag);
      put16(out, e.method);
      put32(out, e.dos_date);
      put32(out, e.crc);
      put32(out, static_cast<std::uint32_t>(e.data.size()));
      put32(out, e.size);
      put16(out, static_cast<std::uint32_t>(e.name.size()));
      put16(out, 0);
      out += e.name;
      out += e.data;
    }
    offsets.push_back(offset);
    put32(central, 0x02014b50u);
    put16(central, 20);
    put16(central, 20);
    put16(central, e.flag);
    put16(central, e.method);
    put32(central, e.dos_date);
    put32(central, e.crc);
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put32(central, e.size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += e.name;
  }
  const auto central_at = static_cast<std::uint32_t>(out.size());
  out += central;
  const auto count = static_cast<std::uint64_t>(listed.size());
  if (zip64_end) {
    const auto record_at = static_cast<std::uint64_t>(out.size());
    auto put64 = [&out](std::uint64_t v) {
      put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
      put32(out, static_cast<std::uint32_t>(v >> 32));
    };
    put32(out, 0x06064b50u);
    put64(44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(count);
    put64(count);
    put64(central.size());
    put64(central_at);
    put32(out, 0x07064b50u);
    put32(out, 0);
    put64(record_at);
    put32(out, 1);
  }
  // Past 65,535 entries without zip64 records, the count stays at its largest value,
  // as writers that overflow it leave it.
  const std::uint32_t short_count = zip64_end || count > 0xFFFFu ? 0xFFFFu : static_cast<std::uint32_t>(count);
  put32(out, 0x06054b50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, short_count);
  put16(out, short_count);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, zip64_end ? 0xFFFFFFFFu : central_at);
  put16(out, 0);
  return out;
}

inline std::string build_archive(const std::vector<RawEntry>& entries) {
  std::vector<Listed> listed;
  for (const auto& e : entries) listed.push_back({e});
  return build_archive(listed);
}

// The content types of a word-processing package.
inline const std::string kDocxTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
inline const std::string kOdtType = "application/vnd.oasis.opendocument.text";

}  // namespace velnor::import::test
