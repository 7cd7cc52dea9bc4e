/*
 * Builds a whole PNG in memory from premultiplied 32-bit window pixels. encode_png checks the
 * buffer against the stated size first, because scanlines reads it without any bounds checks of
 * its own. The filtered rows are compressed by zlib into one stream, which becomes the single IDAT
 * chunk between header and end.
 */
#include "capture/png.hpp"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace velnor::capture {
namespace {

// Most significant byte first, the order PNG uses for its integers, whatever the machine's own
// order is.
void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>((v >> 16) & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

void put_chunk(std::string& out, const char type[4], std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the chunk's type and data but not its length, so it starts after the
  // length.
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out.data() + start), out.size() - start);
  put_u32(out, static_cast<std::uint32_t>(crc));
}

std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  // Half the alpha is added to round to the nearest value: channel 64 at alpha 128 gives (16320 +
  // 64) / 128 = 128. A channel larger than its alpha would pass 255 and is capped.
  const std::uint32_t v = (channel * 255 + alpha / 2) / alpha;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// One filtered scanline per row: filter byte 1 (Sub), then RGBA bytes as differences
// from the pixel to the left, which makes flat window areas compress to almost nothing.
std::vector<std::uint8_t> scanlines(const WindowImage& image) {
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  std::vector<std::uint8_t> out((row_bytes + 1) * image.height);
  std::vector<std::uint8_t> rgba(row_bytes);
  const auto* src = reinterpret_cast<const unsigned char*>(image.pixels.data());
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Rows lie `stride` bytes apart, which may be more than the pixels take; such padding is not
    // copied.
    const unsigned char* row = src + std::size_t{y} * image.stride;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      std::uint32_t px;
      // Copied instead of cast, since a byte buffer need not be aligned for 32-bit reads. The
      // number holds alpha in its top byte, then red, green and blue.
      std::memcpy(&px, row + std::size_t{x} * 4, 4);
      const std::uint32_t a = px >> 24;
      std::uint8_t* o = rgba.data() + std::size_t{x} * 4;
      o[0] = unpremultiply((px >> 16) & 0xff, a);
      o[1] = unpremultiply((px >> 8) & 0xff, a);
      o[2] = unpremultiply(px & 0xff, a);
      o[3] = static_cast<std::uint8_t>(a);
    }
    std::uint8_t* line = out.data() + std::size_t{y} * (row_bytes + 1);
    line[0] = 1;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // The difference wraps at 256 and the decoder's addition wraps back: 10 after 250 is stored
      // as 16. The first pixel has no left neighbour and is stored unchanged.
      line[1 + i] = static_cast<std::uint8_t>(rgba[i] - (i >= 4 ? rgba[i - 4] : 0));
    }
  }
  return out;
}

}  // namespace

Result<std::string> encode_png(const WindowImage& image) {
  if (image.width == 0 || image.height == 0) return Error::capture("the image is empty");
  // The width limit keeps four bytes per pixel plus the filter byte within 32 bits. The last row
  // needs only its pixels, not a full stride: 10 by 3 pixels at stride 64 need 64 * 2 + 40 = 168
  // bytes.
  if (image.width > (std::numeric_limits<std::uint32_t>::max() - 1) / 4 ||
      image.stride < std::size_t{image.width} * 4 ||
      image.pixels.size() < std::size_t{image.stride} * (image.height - 1) + std::size_t{image.width} * 4) {
    return Error::capture("the image does not match its size");
  }
  const std::vector<std::uint8_t> raw = scanlines(image);
  // Level 3: a full window in a quarter of the time of the default level, for a file
  // about a third larger.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  const int z = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                          static_cast<uLong>(raw.size()), 3);
  if (z != Z_OK) return Error::capture(std::string("the image could not be compressed: ") + zError(z));
  // Went in as the buffer's capacity and came back as the length actually written.
  packed.resize(packed_size);
  // PNG allows at most 2^31 - 1 bytes in a chunk.
  if (packed.size() > std::numeric_limits<std::int32_t>::max()) {
    return Error::capture("the image is too large");
  }

  std::string ihdr;
  put_u32(ihdr, image.width);
  put_u32(ihdr, image.height);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  ihdr += std::string_view("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive, none

  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace velnor::capture
