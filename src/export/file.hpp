// Export files: every export goes into the library's "Exports" folder, named after
// the title like a book file, replacing an earlier export of the same title and
// format whole (a failed write leaves it untouched).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "export/layout.hpp"
#include "export/model.hpp"
#include "export/preview_state.hpp"
#include "velnor/manifest.hpp"

namespace velnor::exports {

enum class Format : std::uint8_t { Pdf, Docx, Epub, Md };

// The name of a format, which is also its file extension.
std::string_view name_of(Format format);
// "pdf", "docx", "epub" or "md"; else the reader's message.
std::optional<Format> format_named(std::string_view name, std::string* failure);

// "<library>/Exports".
std::filesystem::path exports_folder(const std::filesystem::path& library);

// Writes the export; a PDF is the kept preview's when `previews` holds one that `layout`
// made from this very model, else laid out by `layout`. Returns the written path.
Result<std::filesystem::path> write_export(const std::filesystem::path& library, const ExportModel& model,
                                           Format format, const std::optional<std::string>& markdown,
                                           Layout& layout, PreviewState* previews = nullptr);

// Writes a clean copy of a book file: the manifest and snapshot as sent, nothing else.
Result<std::filesystem::path> write_net(const std::filesystem::path& library, const Manifest& manifest,
                                        std::string_view snapshot);

}  // namespace velnor::exports
