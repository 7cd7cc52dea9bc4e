// The PDF reader (poppler) that draws the preview's pages, opened at the first page asked
// rather than linked: a linked reader is loaded and set up before `main` with the two
// dozen libraries it brings (NSS, TIFF, OpenJPEG, ...), 15-20 ms of every start of the
// application and of its assistant bridge, for a preview most starts never show.
#pragma once

#include <poppler.h>

#include "error/error.hpp"

namespace velnor::exports {

/** The reader's functions the page previews call. */
struct PdfReader {
  decltype(&poppler_document_new_from_bytes) document_new_from_bytes;
  decltype(&poppler_document_get_page) document_get_page;
  decltype(&poppler_page_get_size) page_get_size;
  decltype(&poppler_page_render_for_printing) page_render_for_printing;
};

/** The shared library the build found the reader in (its soname). */
const char* pdf_reader_library();

/** The reader, opened at the first call and kept; a failure is answered at each call. */
Result<const PdfReader*> pdf_reader();

/** Opens the reader from `library` (a soname or a path), for `pdf_reader` and the tests. */
Result<PdfReader> open_pdf_reader(const char* library);

}  // namespace velnor::exports
