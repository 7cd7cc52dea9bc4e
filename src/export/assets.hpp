// The layout template, the typesetting helper with the compiler's native module, and
// the font files of the PDF layout, embedded in the executable at build time: a book
// lays out the same on every computer, the helper is always the executable's own
// version, and nothing is read from the disk.
#pragma once

#include <string_view>
#include <vector>

namespace velnor::exports {

// assets/main.typ.
std::string_view layout_template();

// The helper's source (src/export/typeset/main.mjs), run by Node.js.
std::string_view helper_script();

// The Typst compiler's Node-API module for this machine, loaded by the helper.
std::string_view typesetting_engine();

// The font files in their fixed order: Literata, Inter, Bitter, iA Writer Duo S and
// Courier Prime, Geist (each regular, italic, bold, bold italic), then Geist Serif.
std::vector<std::string_view> embedded_fonts();

}  // namespace velnor::exports
