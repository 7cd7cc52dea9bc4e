/*
 * Turns the bytes of a chosen file into an ImportSource or a refusal. read_file loads the bytes
 * and hands them to read_named, which sorts them by their opening signature: a zip goes to
 * read_archive, OLE2, PDF and RTF are refused, and what is left is decoded as text. The extension
 * never overrides a signature; it only chooses between refusals, or between Markdown and plain
 * text. An archive has its format settled from small probes before its parts are read in full, so
 * an unsuitable one is refused early.
 */
#include "import/read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "error/quote.hpp"
#include "files/regular.hpp"
#include "files/utf8.hpp"
#include "identity/unicode_text.hpp"
#include "import/decode.hpp"
#include "import/names.hpp"

namespace velnor::import {
namespace {

Error refuse(ImportRefusal refusal) { return Error::import(refusal); }

bool starts_with_bytes(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

constexpr std::string_view kZip = "PK\x03\x04";
constexpr std::string_view kOle2 = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kOdtType = "application/vnd.oasis.opendocument.text";

// The entries that are parts: XML and relationships, and an ODT's mimetype; never a folder.
bool is_part(std::string_view name, Format format) {
  // Both separators count, since some archives name their folders with a backslash.
  if (ends_with(name, "/") || ends_with(name, "\\")) return false;
  return ends_with(name, ".xml") || ends_with(name, ".rels") || (format == Format::Odt && name == "mimetype");
}

Result<ImportSource> read_archive(std::string_view bytes, std::string name, std::string_view ext) {
  auto opened = files::ZipReader::open_memory(bytes, kMaxEntries);
  if (!opened) {
    return refuse(files::ZipReader::too_many_entries(opened.error()) ? ImportRefusal::TooLarge
                                                                     : ImportRefusal::Corrupt);
  }
  files::ZipReader& archive = *opened;
  const auto& entries = archive.entries();

  // Used only to choose the refusal once no format is found: an archive named ".pages" that holds
  // a Word document is still imported.
  bool pages = ext == "pages";
  for (const auto& entry : entries)
    pages = pages || (entry.name.starts_with("Index/") && ends_with(entry.name, ".iwa"));

  std::optional<Format> format;
  // The content types are looked at first, so an archive holding both markers is taken as Docx.
  // One without "wordprocessingml", such as a spreadsheet, goes on to the mimetype check.
  if (archive.find("[Content_Types].xml")) {
    auto types = read_probe(archive, "[Content_Types].xml");
    if (!types) return std::move(types).error();
    if (types->find("wordprocessingml") != std::string::npos) format = Format::Docx;
  }
  if (!format && archive.find("mimetype")) {
    auto type = read_probe(archive, "mimetype");
    if (!type) return std::move(type).error();
    // White space around the type is forgiven, but the rest must match exactly: a longer type that
    // begins the same way, such as a text template's, is not an ODT here.
    if (trim_unicode_space(*type) == kOdtType) format = Format::Odt;
  }
  if (!format) return refuse(pages ? ImportRefusal::Pages : ImportRefusal::Unsupported);

  // An encrypted ODT's parts are not UTF-8: tell it by its manifest before reading them.
  if (*format == Format::Odt && archive.find("META-INF/manifest.xml")) {
    auto manifest = read_probe(archive, "META-INF/manifest.xml");
    if (!manifest) return std::move(manifest).error();
    if (manifest->find("manifest:encryption-data") != std::string::npos) return refuse(ImportRefusal::Encrypted);
  }

  std::map<std::string, std::string> parts;
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Every entry is opened, part or not: a damaged or encrypted one refuses the file.
    if (!archive.check_readable(i) || !archive.check_local_header(i)) return refuse(ImportRefusal::Corrupt);
    const std::string& entry = entries[i].name;
    if (!is_part(entry, *format)) continue;
    if (++count > kMaxPartCount) return refuse(ImportRefusal::TooLarge);
    // The smaller of the part's own limit and what is left of the total. After 100,000,000 bytes
    // of parts, 34,217,728 remain, so that is the cap instead of 67,108,864. As no part passes its
    // cap, `total` never exceeds kMaxParts and the subtraction cannot wrap.
    const std::uint64_t limit = std::min(kMaxPart, kMaxParts - total);
    auto read = archive.read_capped(i, limit);
    if (!read) return refuse(ImportRefusal::Corrupt);
    if (read->over_limit) return refuse(ImportRefusal::TooLarge);
    std::string& text = read->bytes;
    if (!files::valid_utf8(text)) return refuse(ImportRefusal::Corrupt);
    // Counted before the byte order mark is removed, so the total is of the bytes as unpacked.
    total += text.size();
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    parts[entry] = std::move(text);
  }

  // The probe above sees only the first 256 KiB of the manifest. This looks through the whole of
  // it, now that it has been read as a part.
  if (*format == Format::Odt) {
    const auto manifest = parts.find("META-INF/manifest.xml");
    if (manifest != parts.end() && manifest->second.find("manifest:encryption-data") != std::string::npos)
      return refuse(ImportRefusal::Encrypted);
  }

  ImportSource source;
  source.format = *format;
  source.name = std::move(name);
  source.parts = std::move(parts);
  return source;
}

}  // namespace

Result<std::string> read_probe(files::ZipReader& archive, std::string_view entry) {
  const auto index = archive.find(entry);
  if (!index) return refuse(ImportRefusal::Corrupt);
  auto read = archive.read_capped(*index, kMaxProbe);
  if (!read) return refuse(ImportRefusal::Corrupt);
  // The cut can fall inside a multi-byte character, so invalid bytes are replaced here, not
  // refused. The full read of the parts in read_archive is the strict one.
  return files::lossy_utf8(read->bytes);
}

Result<ImportSource> read_named(std::string_view bytes, std::string_view name) {
  // A file of exactly 209,715,200 bytes passes. The extra byte read_file may bring makes a longer
  // one fail here.
  if (bytes.size() > kMaxFile) return refuse(ImportRefusal::TooLarge);
  // The name ends up in JSON, whose library throws by default when it writes out invalid UTF-8.
  const std::string text_name = files::lossy_utf8(name);
  std::string stem = file_stem(text_name);
  const std::string ext = lower_extension(text_name);

  if (starts_with_bytes(bytes, kZip)) return read_archive(bytes, std::move(stem), ext);
  // Word wraps a password-protected .docx in an OLE2 container, so the extension tells that case
  // from an old binary document.
  if (starts_with_bytes(bytes, kOle2))
    return refuse(ext == "docx" ? ImportRefusal::Encrypted : ImportRefusal::LegacyDoc);
  if (starts_with_bytes(bytes, "%PDF")) return refuse(ImportRefusal::Pdf);
  if (starts_with_bytes(bytes, "{\\rtf")) return refuse(ImportRefusal::Rtf);

  auto text = decode_text(bytes, kMaxText);
  if (!text) return std::move(text).error();
  ImportSource source;
  source.format = ext == "md" || ext == "markdown" ? Format::Markdown : Format::Text;
  source.name = std::move(stem);
  source.text = std::move(*text);
  return source;
}

Result<ImportSource> read_file(const std::filesystem::path& path) {
  // The system would read the file named by the part before the NUL.
  if (path.native().find('\0') != std::string::npos) {
    return Error::bad_request("the path " + velnor::quoted(path.native()) + " holds a NUL character");
  }
  // A pipe or a device would never end (or never begin): only a file is read.
  auto opened = files::open_for_reading(path);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  std::string bytes;
  // One byte past the limit tells a longer file without reading it all.
  constexpr std::size_t kWant = kMaxFile + 1;
  std::size_t have = 0;
  Status status;
  bytes.resize(std::size_t{1} << 20);
  while (have < kWant) {
    // Grows by doubling from 1 MiB and stops at kWant. There is always room for at least one byte
    // when read is called, so a result of 0 can only mean the end of the file.
    if (have == bytes.size()) bytes.resize(std::min(kWant, bytes.size() * 2));
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept, not returned, so that the descriptor is closed before the error leaves.
      status = Error::io_errno(errno);
      break;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!status) return std::move(status).error();
  // Drops the unused end of the buffer, which would otherwise be taken as zero bytes of the file.
  bytes.resize(have);
  return read_named(bytes, path.string());
}

}  // namespace velnor::import
