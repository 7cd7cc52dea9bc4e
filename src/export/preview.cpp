/*
 * Hands out preview ids and keeps a single finished layout, which page and export requests then
 * read. An id comes from ask_preview, is_latest tells whether a newer one was asked since, and
 * keep_preview stores the result. Each access to the shared PreviewState holds its mutex.
 */
#include "export/preview.hpp"

namespace velnor::exports {

Error out_of_date(std::uint64_t id) {
  return Error::bad_request("preview " + std::to_string(id) + " is out of date");
}

std::uint64_t ask_preview(PreviewState& state) {
  std::lock_guard lock(state.mutex);
  // Ids rise by one: after 4 the next is 5, and 4 is no longer the latest.
  return ++state.generation;
}

bool is_latest(PreviewState& state, std::uint64_t id) {
  std::lock_guard lock(state.mutex);
  return state.generation == id;
}

Result<PreviewInfo> keep_preview(PreviewState& state, std::uint64_t id, Compiled document,
                                 std::shared_ptr<const ExportModel> model, const Layout* layout) {
  std::lock_guard lock(state.mutex);
  // An equal id is refused too, so a kept preview is never replaced by a second result of its own.
  if (state.last && state.last->id >= id) return out_of_date(id);
  // The page count is taken before the document is moved away.
  PreviewInfo info{id, document.pages()};
  state.last.emplace(PreviewState::Preview{id, std::move(document), std::move(model), layout});
  return info;
}

std::optional<Compiled> kept_layout_of(PreviewState& state, const ExportModel& model, const Layout& layout) {
  std::shared_ptr<const ExportModel> made_from;
  Compiled document("", 0);
  {
    std::lock_guard lock(state.mutex);
    if (!state.last || !state.last->model || state.last->layout != &layout) return std::nullopt;
    // This shared pointer keeps the model alive for the comparison even if another preview
    // replaces it meanwhile.
    made_from = state.last->model;
    document = state.last->document;  // shares the PDF's bytes
  }
  // Compared outside the lock, so that page requests are not held up by a long book
  // (the same object, when the export is of the kept model itself, is not compared).
  if (made_from.get() == &model) return document;
  if (!(*made_from == model)) return std::nullopt;
  return document;
}

std::shared_ptr<const ExportModel> kept_model_of(PreviewState& state, std::uint64_t id) {
  std::lock_guard lock(state.mutex);
  if (!state.last || state.last->id != id) return nullptr;
  return state.last->model;
}

Result<std::string> preview_page(PreviewState& state, std::uint64_t id, std::uint32_t index) {
  std::lock_guard lock(state.mutex);
  if (!state.last || state.last->id != id) return out_of_date(id);
  std::uint32_t pages = state.last->document.pages();
  if (index >= pages) {
    return Error::bad_request("no page " + std::to_string(index) + " (the book has " + std::to_string(pages) + ")");
  }
  // Drawn under the lock because page_svg stores the parsed document on first use, which two
  // requests must not do at once.
  return state.last->document.page_svg(index);
}

}  // namespace velnor::exports
