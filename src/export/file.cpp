/*
 * Writes exports into the library's "Exports" folder and converts between formats and their names.
 * `write_export` checks the request, settles the path, makes the folder and then writes the bytes
 * of the chosen format; `write_net` takes the same steps for a copy of a book file. The checks
 * come before the folder is made, so a refused request creates nothing.
 */
#include "export/file.hpp"

#include <array>

#include "export/common.hpp"
#include "export/docx.hpp"
#include "export/epub.hpp"
#include "export/preview.hpp"
#include "files/atomic.hpp"
#include "files/check_id.hpp"
#include "files/zip_writer.hpp"
#include "velnor/archive.hpp"
#include "velnor/file_names.hpp"

namespace velnor::exports {

namespace fs = std::filesystem;

namespace {

// Must stay in the order of `Format`, since `name_of` and `format_named` both convert by position.
constexpr std::array<std::string_view, 4> kFormats{"pdf", "docx", "epub", "md"};

// The folder of the path with every missing parent (permissions 0777 less the mask).
Status make_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error, so repeated exports pass.
  fs::create_directories(folder, ec);
  if (ec) return Error::io(ec);
  return {};
}

Status write_package(const fs::path& path, const Package& package) {
  return files::write_zip_carrying(path, zip_entries(package), std::nullopt);
}

}  // namespace

std::string_view name_of(Format format) { return kFormats[static_cast<std::size_t>(format)]; }

// The match is exact: "PDF" is refused. `failure` may be null and is written only when no name
// matches.
std::optional<Format> format_named(std::string_view name, std::string* failure) {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (name == kFormats[i]) return static_cast<Format>(i);
  }
  // The names are spelled out here as well, so a new format must be added to this message too.
  if (failure) *failure = "unknown variant `" + std::string(name) + "`, expected one of `pdf`, `docx`, `epub`, `md`";
  return std::nullopt;
}

fs::path exports_folder(const fs::path& library) { return library / "Exports"; }

Result<fs::path> write_export(const fs::path& library, const ExportModel& model, Format format,
                              const std::optional<std::string>& markdown, Layout& layout, PreviewState* previews) {
  VELNOR_TRY(check_format(model));
  fs::path path = exports_folder(library) / (stem_for(model.title) + "." + std::string(name_of(format)));
  // The Markdown text is made by the caller. Testing it here is what allows `*markdown` to be read
  // without a check further down.
  if (format == Format::Md && !markdown) {
    return Error::bad_request("the Markdown export needs the Markdown text");
  }
  VELNOR_TRY(make_folder(path.parent_path()));
  switch (format) {
    case Format::Pdf: {
      // The preview on screen is this model's layout: the file is its PDF, not a second layout.
      if (auto kept = previews ? kept_layout_of(*previews, model, layout) : std::nullopt) {
        VELNOR_TRY(files::write_bytes_atomically(path, kept->pdf()));
        break;
      }
      auto laid = compile(layout, model);
      if (!laid) return std::move(laid).error();
      // `compile` was given no `StillWanted`, so no newer request can have cancelled this layout,
      // and an empty result is reported as a failure.
      if (!*laid) return Error::export_failed("the layout was not made");
      VELNOR_TRY(files::write_bytes_atomically(path, (*laid)->pdf()));
      break;
    }
    case Format::Docx: VELNOR_TRY(write_package(path, docx::build(model))); break;
    case Format::Epub: VELNOR_TRY(write_package(path, epub::build(model))); break;
    case Format::Md: VELNOR_TRY(files::write_bytes_atomically(path, *markdown)); break;
  }
  return path;
}

Result<fs::path> write_net(const fs::path& library, const Manifest& manifest, std::string_view snapshot) {
  if (trim(manifest.title).empty()) return Error::bad_request("the copy has no title");
  // A format equal to the known one or older is accepted; only a higher number is refused.
  if (manifest.format > archive::kKnownFormat) {
    return Error::bad_request("the copy asks for a newer Velnor than this one");
  }
  VELNOR_TRY(files::check_id(manifest.id));
  fs::path path = exports_folder(library) / (stem_for(manifest.title) + ".velnor");
  VELNOR_TRY(make_folder(path.parent_path()));
  VELNOR_TRY(archive::write_fresh(path, manifest, snapshot));
  return path;
}

}  // namespace velnor::exports
