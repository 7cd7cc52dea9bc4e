// The last export preview and the id counter of previews: read and replaced only by
// the preview commands. Starts with no preview and no id handed out.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "export/layout.hpp"

namespace velnor {

struct PreviewState {
  struct Preview {
    std::uint64_t id = 0;  // the id of the preview that made it
    exports::Compiled document;
  };

  std::mutex mutex;
  std::uint64_t generation = 0;  // the id of the latest preview asked for
  std::optional<Preview> last;   // the kept layout, whose pages the page asks for
};

}  // namespace velnor
