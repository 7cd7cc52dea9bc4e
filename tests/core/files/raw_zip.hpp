// A tiny zip writer for tests: every byte of every header is ours to set, so each
// fault (a broken local header, a wrong checksum, an odd date, a flag) is exact.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace velnor::testing {

// One archive member, written by build_zip exactly as its fields say, with no check that they
// agree. A test can therefore declare a size or checksum that doesn't match the data.
struct RawEntry {
  std::string name;  // raw name bytes
  std::string data;  // the bytes as stored (compressed when method is 8)
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // declared uncompressed size
  std::uint16_t flag = 0;
  // The low half is the DOS time and the high half the date: 0x0021 is year 0, month 1, day 1, so
  // 1980-01-01 at midnight.
  std::uint32_t dos_date = 0x00210000;
  bool break_local_header = false;  // a wrong local header signature
  bool data_descriptor = false;     // checksum and sizes after the data, as streaming writers do
  std::string extra;                // the same extra field in both headers

  static std::uint32_t crc_of(const std::string& content) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  }
  // Negative window bits give a bare deflate stream without the zlib header and trailer, which is
  // the form zip stores. Sizing the buffer with deflateBound lets a single Z_FINISH call complete,
  // and the buffer is then cut to the bytes produced.
  static std::string deflate_raw(const std::string& content) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  static RawEntry stored(std::string name, std::string content) {
    RawEntry e;
    e.name = std::move(name);
    // The checksum must be taken before content is moved into data below.
    e.crc = crc_of(content);
    e.size = static_cast<std::uint32_t>(content.size());
    e.data = std::move(content);
    return e;
  }
  static RawEntry deflated(std::string name, const std::string& content) {
    RawEntry e;
    e.name = std::move(name);
    e.method = 8;
    // Checksum and size describe the uncompressed content; the compressed size is taken from data
    // when the headers are written.
    e.crc = crc_of(content);
    e.size = static_cast<std::uint32_t>(content.size());
    e.data = deflate_raw(content);
    return e;
  }
};

// Writes the low byte first, as zip requires, and drops bits above the sixteenth, so 65536 would
// be written as 0.
inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first: 0x04034b50 goes out as the bytes 50 4B 03 04.
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Writes each member's local header and data to out while collecting the directory in central,
// which is appended after the last member and followed by the end record. An empty list gives a
// bare end record of 22 bytes.
inline std::string build_zip(const std::vector<RawEntry>& entries) {
  std::string out;
  std::string central;
  for (const RawEntry& e : entries) {
    // Taken before the local header is written, because the directory entry must point at that
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // The XOR flips only the low byte, 0x50 to 0xAF. The directory entry stays intact, so the
    // fault shows only when the local header is read.
    put32(out, e.break_local_header ? 0x04034b50u ^ 0xFFu : 0x04034b50u);
    // Bit 3 announces a data descriptor, and the same flag goes into both headers.
    const std::uint16_t flag = static_cast<std::uint16_t>(e.flag | (e.data_descriptor ? 8 : 0));
    put16(out, 20);
    put16(out, flag);
    put16(out, e.method);
    put32(out, e.dos_date);
    // With a descriptor the local checksum and both sizes are zero; the real values follow the
    // data and also stand in the directory.
    put32(out, e.data_descriptor ? 0 : e.crc);
    put32(out, e.data_descriptor ? 0 : static_cast<std::uint32_t>(e.data.size()));
    put32(out, e.data_descriptor ? 0 : e.size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(e.extra.size()));
    out += e.name;
    out += e.extra;
    out += e.data;
    if (e.data_descriptor) {
      put32(out, 0x08074b50u);
      put32(out, e.crc);
      put32(out, static_cast<std::uint32_t>(e.data.size()));
      put32(out, e.size);
    }

    put32(central, 0x02014b50u);
    put16(central, 20);
    put16(central, 20);
    put16(central, flag);
    put16(central, e.method);
    put32(central, e.dos_date);
    put32(central, e.crc);
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put32(central, e.size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(e.extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += e.name;
    central += e.extra;
  }
  const auto central_at = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50u);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_at);
  // A zero comment length ends the archive; with_comment in the zip reading tests overwrites these
  // last two bytes.
  put16(out, 0);
  return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velnor::testing
