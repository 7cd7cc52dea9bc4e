#include "export/preview.hpp"

namespace velnor::exports {

Error out_of_date(std::uint64_t id) {
  return Error::bad_request("preview " + std::to_string(id) + " is out of date");
}

std::uint64_t ask_preview(PreviewState& state) {
  std::lock_guard lock(state.mutex);
  return ++state.generation;
}

bool is_latest(PreviewState& state, std::uint64_t id) {
  std::lock_guard lock(state.mutex);
  return state.generation == id;
}

Result<PreviewInfo> keep_preview(PreviewState& state, std::uint64_t id, Compiled document, std::string source,
                                 const Layout* layout) {
  std::lock_guard lock(state.mutex);
  if (state.last && state.last->id >= id) return out_of_date(id);
  PreviewInfo info{id, document.pages()};
  state.last.emplace(PreviewState::Preview{id, std::move(document), std::move(source), layout});
  return info;
}

std::optional<Compiled> kept_layout_of(PreviewState& state, const std::string& source, const Layout& layout) {
  std::lock_guard lock(state.mutex);
  // A preview kept without its source (none is empty book.json) never matches.
  if (!state.last || state.last->layout != &layout || state.last->source.empty() || state.last->source != source) {
    return std::nullopt;
  }
  return state.last->document;  // shares the PDF's bytes
}

Result<std::string> preview_page(PreviewState& state, std::uint64_t id, std::uint32_t index) {
  std::lock_guard lock(state.mutex);
  if (!state.last || state.last->id != id) return out_of_date(id);
  std::uint32_t pages = state.last->document.pages();
  if (index >= pages) {
    return Error::bad_request("no page " + std::to_string(index) + " (the book has " + std::to_string(pages) + ")");
  }
  return state.last->document.page_svg(index);
}

}  // namespace velnor::exports
