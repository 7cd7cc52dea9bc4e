#include "export/pdf_reader.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace velnor::exports {

namespace {

// Each function by the name the reader's own header gives it, checked against its type.
template <typename F>
bool find(void* handle, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(handle, name));
  return into != nullptr;
}

}  // namespace

const char* pdf_reader_library() { return VELNOR_PDF_READER_LIBRARY; }

Result<PdfReader> open_pdf_reader(const char* library) {
  // Local: the reader's symbols stay its own, and a second opening finds the same handle.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Error::export_failed("the page previews need the PDF reader " + std::string(library) +
                                ", which cannot be opened: " + (why ? why : "no reason given"));
  }
  PdfReader reader{};
  const char* missing = nullptr;
  if (!find(handle, "poppler_document_new_from_bytes", reader.document_new_from_bytes)) missing = "poppler_document_new_from_bytes";
  else if (!find(handle, "poppler_document_get_page", reader.document_get_page)) missing = "poppler_document_get_page";
  else if (!find(handle, "poppler_page_get_size", reader.page_get_size)) missing = "poppler_page_get_size";
  else if (!find(handle, "poppler_page_render_for_printing", reader.page_render_for_printing)) missing = "poppler_page_render_for_printing";
  if (missing) {
    dlclose(handle);
    return Error::export_failed("the PDF reader " + std::string(library) + " has no " + missing);
  }
  // Kept open for the life of the process: its documents and pages are its objects.
  return reader;
}

Result<const PdfReader*> pdf_reader() {
  static std::once_flag once;
  static Result<PdfReader> opened = Error::export_failed("the PDF reader was not opened");
  std::call_once(once, [] { opened = open_pdf_reader(pdf_reader_library()); });
  if (!opened) return opened.error();
  return &*opened;
}

}  // namespace velnor::exports
