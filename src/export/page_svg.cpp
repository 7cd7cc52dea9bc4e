// One page of a laid-out book for the preview: the PDF read by poppler, the page drawn
// by cairo at preview resolution in shades of grey (all the template prints), and
// that picture as a PNG inside a standalone SVG of the page's size in points. The web
// view draws such a page in a few milliseconds; the same page as glyph outlines (one
// SVG element per letter) took it 80 to 150.
#include <cairo.h>

#include <charconv>
#include <cmath>
#include <string_view>

#include "export/layout.hpp"
#include "export/pdf_reader.hpp"

namespace velnor::exports {
namespace {

// Pixels across every page: twice the widest page box of the dialog, so pages stay
// sharp on a screen of two pixels to the point.
constexpr double kPreviewWidth = 720;

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Bytes as base64 with padding, as a data URL carries them.
std::string to_base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    auto v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
             static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
             static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (std::size_t rest = bytes.size() - i) {
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], rest == 2 ? kDigits[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

// A length in points as the SVG writes it: up to five decimals, no trailing zeros, and
// always a decimal point (the process's numeric locale may use a comma, which SVG reads
// as a separator).
std::string points(double value) {
  char text[320];  // room for the largest double in fixed notation
  std::string out(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5).ptr);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// The page's picture as an 8-bit grey PNG.
Result<std::string> page_png(const PdfReader& reader, PopplerPage* page, double width, double height) {
  double scale = kPreviewWidth / width;
  int columns = static_cast<int>(kPreviewWidth);
  int rows = static_cast<int>(std::ceil(height * scale));
  cairo_surface_t* colour = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
  cairo_t* cr = cairo_create(colour);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  reader.page_render_for_printing(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(colour);
  cairo_surface_t* grey = cairo_image_surface_create(CAIRO_FORMAT_A8, columns, rows);
  cairo_surface_flush(grey);
  const unsigned char* from = cairo_image_surface_get_data(colour);
  unsigned char* to = cairo_image_surface_get_data(grey);
  int from_stride = cairo_image_surface_get_stride(colour);
  int to_stride = cairo_image_surface_get_stride(grey);
  for (int y = 0; y < rows && from && to; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(from + y * from_stride);
    unsigned char* out = to + y * to_stride;
    for (int x = 0; x < columns; ++x) {
      std::uint32_t p = in[x];
      // Luma with Rec. 709 weights in eighths of 256.
      out[x] = static_cast<unsigned char>((((p >> 16) & 0xFF) * 54 + ((p >> 8) & 0xFF) * 183 + (p & 0xFF) * 19) >> 8);
    }
  }
  cairo_surface_mark_dirty(grey);
  std::string png;
  cairo_status_t status = cairo_surface_status(colour);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(grey, append, &png);
  cairo_surface_destroy(grey);
  cairo_surface_destroy(colour);
  if (status != CAIRO_STATUS_SUCCESS) return Error::export_failed(cairo_status_to_string(status));
  return png;
}

}  // namespace

Result<std::string> Compiled::page_svg(std::uint32_t index) const {
  auto opened = pdf_reader();
  if (!opened) return opened.error();
  const PdfReader& reader = **opened;
  if (!parsed_) {
    // poppler reads the bytes in place; the GBytes holds a reference to them.
    auto* hold = new std::shared_ptr<const std::string>(pdf_);
    GBytes* bytes = g_bytes_new_with_free_func((*hold)->data(), (*hold)->size(),
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                               hold);
    GError* error = nullptr;
    PopplerDocument* doc = reader.document_new_from_bytes(bytes, nullptr, &error);
    g_bytes_unref(bytes);
    if (!doc) {
      std::string why = error ? error->message : "the PDF cannot be read";
      if (error) g_error_free(error);
      return Error::export_failed(why);
    }
    parsed_ = std::shared_ptr<void>(doc, [](void* d) { g_object_unref(d); });
  }
  auto* doc = static_cast<PopplerDocument*>(parsed_.get());
  PopplerPage* page = reader.document_get_page(doc, static_cast<int>(index));
  if (!page) return Error::export_failed("page " + std::to_string(index) + " cannot be read");
  double width = 0, height = 0;
  reader.page_get_size(page, &width, &height);
  auto png = page_png(reader, page, width, height);
  g_object_unref(page);
  if (!png) return std::move(png).error();
  std::string w = points(width), h = points(height);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "pt\" height=\"" + h +
                    "pt\" viewBox=\"0 0 " + w + " " + h + "\">\n<image width=\"" + w + "\" height=\"" + h +
                    "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,";
  svg += to_base64(*png);
  svg += "\"/>\n</svg>\n";
  return svg;
}

}  // namespace velnor::exports
