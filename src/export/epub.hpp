// The EPUB writer: an export model as the entries of an EPUB 3 package (container,
// package document, navigation, one stylesheet, one XHTML document per part and
// chapter), every part written as text, the whole package built in memory.
#pragma once

#include <string>
#include <string_view>

#include "export/model.hpp"
#include "export/package.hpp"

namespace velnor::exports::epub {

// The package: "mimetype" first and stored, every other entry deflated. Reads the
// clock once.
Package build(const ExportModel& model);
Package build_at(const ExportModel& model, const std::string& now);

std::string heading_html(Role role, std::string_view label, std::string_view title);
std::string run_html(const Run& run);
// "urn:uuid:…" from the trimmed title: the same title always gives the same one.
std::string identifier(std::string_view title);
// OEBPS/style.css for the settings.
std::string stylesheet(const Settings& settings);

// The language tag written into the package.
std::string language(std::string_view tag);

}  // namespace velnor::exports::epub
