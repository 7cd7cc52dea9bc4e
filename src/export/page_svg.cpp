// One page of a laid-out book as SVG: the PDF read by poppler, the page drawn on
// cairo's SVG surface in points, as a standalone document.
#include <cairo-svg.h>
#include <cairo.h>
#include <poppler.h>

#include "export/layout.hpp"

namespace velnor::exports {
namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<std::string> Compiled::page_svg(std::uint32_t index) const {
  if (!parsed_) {
    // poppler reads the bytes in place; the GBytes holds a reference to them.
    auto* hold = new std::shared_ptr<const std::string>(pdf_);
    GBytes* bytes = g_bytes_new_with_free_func((*hold)->data(), (*hold)->size(),
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                               hold);
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
    g_bytes_unref(bytes);
    if (!doc) {
      std::string why = error ? error->message : "the PDF cannot be read";
      if (error) g_error_free(error);
      return Error::export_failed(why);
    }
    parsed_ = std::shared_ptr<void>(doc, [](void* d) { g_object_unref(d); });
  }
  auto* doc = static_cast<PopplerDocument*>(parsed_.get());
  PopplerPage* page = poppler_document_get_page(doc, static_cast<int>(index));
  if (!page) return Error::export_failed("page " + std::to_string(index) + " cannot be read");
  double width = 0, height = 0;
  poppler_page_get_size(page, &width, &height);
  std::string svg;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(append, &svg, width, height);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
  cairo_t* cr = cairo_create(surface);
  poppler_page_render_for_printing(page, cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  g_object_unref(page);
  if (status != CAIRO_STATUS_SUCCESS) return Error::export_failed(cairo_status_to_string(status));
  return svg;
}

}  // namespace velnor::exports
