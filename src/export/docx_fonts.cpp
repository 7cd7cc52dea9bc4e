// word/fontTable.xml: the face the document names, with what a reader that lacks it
// needs to choose one of the same kind (its family, its pitch, a common face of that
// kind), since a reader that knows nothing of a face puts a sans face in its place.
#include <array>

#include "export/common.hpp"
#include "export/docx.hpp"

namespace velnor::exports::docx {
namespace {

struct FaceKind {
  std::string_view name;
  std::string_view family;  // ST_FontFamily
  std::string_view pitch;   // ST_Pitch
  std::string_view alternative;
};

// The typewriter faces of the manuscript and the duospaced one are set like a monospace;
// the book faces are serif, but for Inter.
constexpr std::array<FaceKind, 5> kFaces{{
    {"Courier Prime", "modern", "fixed", "Courier New"},
    {"iA Writer Duo S", "modern", "fixed", "Courier New"},
    {"Literata", "roman", "variable", "Times New Roman"},
    {"Bitter", "roman", "variable", "Times New Roman"},
    {"Inter", "swiss", "variable", "Arial"},
}};

}  // namespace

std::string font_table_xml(const PageSetup& page) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  x += "<w:font w:name=\"" + escape(page.font) + "\">";
  for (const auto& face : kFaces) {
    if (face.name != page.font) continue;
    x += "<w:altName w:val=\"" + std::string(face.alternative) + "\"/><w:family w:val=\"" + std::string(face.family) +
         "\"/><w:pitch w:val=\"" + std::string(face.pitch) + "\"/>";
  }
  return x + "</w:font></w:fonts>";
}

}  // namespace velnor::exports::docx
