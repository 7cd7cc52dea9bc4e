// The preview's rules over PreviewState. A preview takes its id when it is asked for;
// its layout is kept only when no later preview's layout is kept already, and one that
// has not started when a newer preview is asked is never laid out. Pages are read
// from the kept layout under its id only.
#pragma once

#include <cstdint>
#include <string>

#include "error/error.hpp"
#include "export/layout.hpp"
#include "export/preview_state.hpp"

namespace velnor::exports {

struct PreviewInfo {
  std::uint64_t id = 0;
  std::uint32_t pages = 0;
};

// BadRequest "preview {id} is out of date".
Error out_of_date(std::uint64_t id);

// The id of a preview asked for now.
std::uint64_t ask_preview(PreviewState& state);
// True while no preview was asked after `id`.
bool is_latest(PreviewState& state, std::uint64_t id);
// Keeps the layout of preview `id`, unless the kept one is of `id` or later: then
// that preview is out of date. `model` and `layout` say what it was made from.
Result<PreviewInfo> keep_preview(PreviewState& state, std::uint64_t id, Compiled document,
                                 std::shared_ptr<const ExportModel> model = nullptr, const Layout* layout = nullptr);
// The kept layout when `layout` made it from this very model, else nullopt.
std::optional<Compiled> kept_layout_of(PreviewState& state, const ExportModel& model, const Layout& layout);
// The model preview `id` was laid out from while it is the kept one, else nullopt.
std::shared_ptr<const ExportModel> kept_model_of(PreviewState& state, std::uint64_t id);
// The SVG of one page of the kept layout, rendered with the state held.
Result<std::string> preview_page(PreviewState& state, std::uint64_t id, std::uint32_t index);

}  // namespace velnor::exports
