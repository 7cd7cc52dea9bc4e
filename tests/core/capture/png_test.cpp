/*
 * Checks the PNG encoder by reading its output back with a separate decoder built on zlib.
 * image_of() lays out premultiplied pixels as a window image, encode_png() turns them into a file,
 * and decode() checks the chunks and undoes the row filters, so that the tests compare plain RGBA
 * bytes. The last test gives the encoder images whose size, stride and buffer disagree.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "capture/png.hpp"

namespace velnor::capture {
namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
  // The step through unsigned char matters where char is signed: 0x89 would otherwise widen to
  // 0xffffff89 and spoil the higher bytes.
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::string rgba;  // unfiltered
};

// A small reader for what the encoder writes: every chunk's CRC checked, IDAT inflated
// and its Sub/None filters undone.
Decoded decode(const std::string& png) {
  Decoded d;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  std::size_t at = 8;
  std::vector<std::string> types;
  // A chunk takes 12 bytes besides its data: length, type and CRC, four each.
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    // The CRC covers the type and the data but not the length, so it starts 4 bytes into the chunk
    // and runs for len + 4.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4);
    EXPECT_EQ(be32(png, at + 8 + len), static_cast<std::uint32_t>(crc)) << type;
    types.push_back(type);
    if (type == "IHDR") {
      d.width = be32(data, 0);
      d.height = be32(data, 4);
      // Bit depth 8 and colour type 6, which is RGBA, then zeros for compression, filter method
      // and no interlacing. The explicit length keeps the zero bytes in the string.
      EXPECT_EQ(data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
    }
    if (type == "IDAT") idat += data;
    at += 12 + len;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  const std::size_t row = std::size_t{d.width} * 4;
  // Each row is preceded by one byte that names its filter.
  std::string raw((row + 1) * d.height, '\0');
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                       reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  for (std::uint32_t y = 0; y < d.height; ++y) {
    const char filter = raw[y * (row + 1)];
    std::string line = raw.substr(y * (row + 1) + 1, row);
    EXPECT_TRUE(filter == 0 || filter == 1);
    if (filter == 1) {
      // Sub stores the difference from the same channel one pixel to the left. Going left to
      // right, line[i - 4] is already restored; the first pixel has no left neighbour and is
      // stored as it is. Sums wrap modulo 256.
      for (std::size_t i = 4; i < row; ++i) line[i] = static_cast<char>(line[i] + line[i - 4]);
    }
    d.rgba += line;
  }
  return d;
}

// Premultiplied ARGB pixels, native order, with `pad` spare bytes after each row.
WindowImage image_of(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& px,
                     std::size_t pad = 0) {
  WindowImage img{w, h, std::size_t{w} * 4 + pad, {}};
  // The spare bytes keep 0x55, so an encoder that read the padding as pixels would give wrong
  // colours.
  img.pixels.assign(img.stride * h, '\x55');
  for (std::uint32_t y = 0; y < h; ++y) {
    std::memcpy(img.pixels.data() + y * img.stride, px.data() + std::size_t{y} * w, std::size_t{w} * 4);
  }
  return img;
}

TEST(Png, EncodesStraightRgbaOfTheWholeImage) {
  // Opaque red, half-transparent white (premultiplied 0x80), fully transparent, opaque blue;
  // a second row with a gradient, and padded rows.
  const std::vector<std::uint32_t> px = {0xffff0000, 0x80808080, 0x00000000, 0xff0000ff,
                                         0xff102030, 0xff112233, 0x40201008, 0xff000000};
  auto png = encode_png(image_of(4, 2, px, 12));
  ASSERT_TRUE(png.ok()) << png.error().message();
  const Decoded d = decode(*png);
  EXPECT_EQ(d.width, 4u);
  EXPECT_EQ(d.height, 2u);
  // Colours are divided by alpha again: 0x40201008 has alpha 64 and red 32, and 32 * 255 / 64 =
  // 127.5 rounds to 0x80. A fully transparent pixel has nothing to divide by and gives zeros.
  const std::string expected = std::string("\xff\x00\x00\xff", 4) + std::string("\xff\xff\xff\x80", 4) +
                               std::string("\x00\x00\x00\x00", 4) + std::string("\x00\x00\xff\xff", 4) +
                               std::string("\x10\x20\x30\xff", 4) + std::string("\x11\x22\x33\xff", 4) +
                               std::string("\x80\x40\x20\x40", 4) + std::string("\x00\x00\x00\xff", 4);
  EXPECT_EQ(d.rgba, expected);
}

TEST(Png, LargeFlatWindowCompresses) {
  const std::uint32_t w = 1280, h = 800;
  std::vector<std::uint32_t> px(std::size_t{w} * h, 0xfff4f1ea);
  auto png = encode_png(image_of(w, h, px));
  ASSERT_TRUE(png.ok());
  // The limit is 51200 bytes for 4096000 bytes of pixels.
  EXPECT_LT(png->size(), std::size_t{w} * h / 20);
  const Decoded d = decode(*png);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
}

TEST(Png, RefusesImagesThatDoNotMatchTheirSize) {
  EXPECT_EQ(encode_png(WindowImage{0, 5, 0, {}}).error().message(), "capture: the image is empty");
  WindowImage short_buffer = image_of(2, 2, {1, 2, 3, 4});
  // Leaves 15 bytes where two rows of stride 8 need 16.
  short_buffer.pixels.pop_back();
  EXPECT_EQ(encode_png(short_buffer).error().kind(), Error::Kind::Capture);
  WindowImage narrow_stride = image_of(2, 2, {1, 2, 3, 4});
  // Two pixels need 8 bytes a row. The buffer is still long enough for a stride of 7, so the
  // stride itself must be refused.
  narrow_stride.stride = 7;
  EXPECT_FALSE(encode_png(narrow_stride).ok());
}

}  // namespace
}  // namespace velnor::capture
