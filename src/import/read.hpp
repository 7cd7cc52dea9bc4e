// Reading an outside manuscript: what kind of file it is, from its first bytes and
// its name; a refusal for the kinds that cannot be imported; otherwise the XML parts
// of its archive or its decoded text. Nothing here interprets a document's markup.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "files/zip_reader.hpp"
#include "import/source.hpp"

namespace velnor::import {

// The file the writer chose: at most one byte more than the file limit is read, and
// the whole path (invalid sequences replaced) is the name. Io "disk: …" when it
// cannot be opened or read; BadRequest for a path holding a NUL character.
Result<ImportSource> read_file(const std::filesystem::path& path);

// The sniffing and decoding of a file's bytes; only the final component of `name`
// matters. Refusals are Import errors with their code.
Result<ImportSource> read_named(std::string_view bytes, std::string_view name);

// One archive entry as text, cut after 256 KiB, invalid sequences replaced. Corrupt
// when the entry is missing or cannot be read.
Result<std::string> read_probe(files::ZipReader& archive, std::string_view entry);

}  // namespace velnor::import
