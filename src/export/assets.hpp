// The layout template and the font files of the PDF layout, embedded in the executable
// at build time: a book lays out the same on every computer, and nothing is read from
// the disk.
#pragma once

#include <string_view>
#include <vector>

namespace velnor::exports {

// assets/main.typ.
std::string_view layout_template();

// The font files in their fixed order: Literata, Inter, Bitter, iA Writer Duo S and
// Courier Prime, Geist (each regular, italic, bold, bold italic), then Geist Serif.
std::vector<std::string_view> embedded_fonts();

}  // namespace velnor::exports
