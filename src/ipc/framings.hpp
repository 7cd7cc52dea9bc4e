// The length-prefixed layouts of the raw bodies and answers that carry several parts.
// Lengths and counts are unsigned 32-bit little-endian; a final part runs to the end.
// The decoders borrow slices of the body: the parts live as long as the body does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "velnor/manifest.hpp"

namespace velnor {
struct Call;
}

namespace velnor::ipc {

// Most named entries one save may carry.
inline constexpr std::uint32_t kMaxSaveEntries = 256;

// Book: length n, n bytes manifest JSON, the snapshot to the end.
struct BookBody {
  Manifest manifest;
  std::string_view snapshot;
};

// Save: manifest, snapshot, then a count of (name, bytes) entries; nothing after.
struct SaveBody {
  Manifest manifest;
  std::string_view snapshot;
  std::vector<std::pair<std::string_view, std::string_view>> entries;  // in body order
};

// File: length n, n bytes UTF-8 name, the file's bytes to the end.
struct FileBody {
  std::string_view name;
  std::string_view bytes;
};

// The decoders of a call's body: BadRequest "expected raw bytes" for a JSON call.
Result<BookBody> unframe_book(const Call& call);
Result<SaveBody> unframe_save(const Call& call);
Result<FileBody> unframe_file(const Call& call);

// The same on raw bytes already known to be a raw body.
Result<BookBody> unframe_book(std::string_view body);
Result<SaveBody> unframe_save(std::string_view body);
Result<FileBody> unframe_file(std::string_view body);

// Records (the answer of journal_read): a count, then each record's length and bytes,
// then, when the reading kept a copy of the journal aside, that copy's file name to the
// end (UTF-8; nothing when no copy was made).
std::string frame_records(const std::vector<std::string>& records, std::string_view kept = {});

}  // namespace velnor::ipc
