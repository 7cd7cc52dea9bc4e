// The last export preview and the id counter of previews: read and replaced only by
// the preview commands. Starts with no preview and no id handed out. The kept layout
// remembers what it was made from, so that an export of the same model writes it as it is.
#pragma once

#include <cstdint>
#include <mutex>
#include <memory>
#include <optional>

#include "export/layout.hpp"

namespace velnor {

struct PreviewState {
  struct Preview {
    std::uint64_t id = 0;  // the id of the preview that made it
    exports::Compiled document;
    std::shared_ptr<const exports::ExportModel> model;  // the model it was laid out from
    const exports::Layout* layout = nullptr;            // the layout (template and fonts) that laid it out
  };

  std::mutex mutex;
  std::uint64_t generation = 0;  // the id of the latest preview asked for
  std::optional<Preview> last;   // the kept layout, whose pages the page asks for
};

}  // namespace velnor
