// The DOCX writer: an export model as the entries of a WordprocessingML package, every
// part written as text from fixed templates, the whole package built in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/model.hpp"
#include "export/package.hpp"

namespace velnor::exports::docx {

// The page and typography of one build; lengths in twentieths of a point, sizes in
// half-points, line spacing in 240ths of a line.
struct PageSetup {
  std::string font;
  std::uint32_t width = 0, height = 0;
  std::uint32_t top = 0, right = 0, bottom = 0, left = 0;
  std::uint32_t header = 0, footer = 0;
  std::uint32_t size = 0;
  std::uint32_t line = 0;
  std::uint32_t indent = 0;
  std::uint32_t after = 0;
  bool manuscript = true;

  static PageSetup choose(const Settings& settings);
};

// The package, entries in order, each deflated. Reads the clock once.
Package build(const ExportModel& model);
// The same at a given time (the document properties' dates).
Package build_at(const ExportModel& model, const std::string& now);

// The parts of the body, for the writer and its tests.
std::string run(std::string_view text, bool italic, bool bold, std::optional<std::string_view> char_style);
std::string runs(const std::vector<Run>& list);
std::string paragraph(std::string_view style, std::string_view extra1, std::string_view extra2,
                      std::string_view runs_xml);
std::string section(const PageSetup& page, bool with_references);
std::string scene_title(std::string_view label, std::string_view title);
// word/styles.xml for the setup and language.
std::string styles_xml(const PageSetup& page, std::string_view language);
// word/fontTable.xml: the setup's face with its family, pitch and a common face of its kind.
std::string font_table_xml(const PageSetup& page);

// The language tag written into the package.
std::string language(std::string_view tag);

}  // namespace velnor::exports::docx
