#include "library/pending.hpp"

#include "error/ascii.hpp"
#include "files/utf8.hpp"

#include <string>
#include <system_error>

namespace velnor {

namespace fs = std::filesystem;

int pending_kind_of_name(const fs::path& path) {
  // extension() already gives nothing for "name" and for ".hidden".
  std::string ext = path.filename().extension().string();
  if (ext.size() < 2) return Pending::Ignored;
  ext.erase(0, 1);
  // Only ASCII letters can make one of the known extensions, so ASCII folding suffices.
  ext = ascii_lower(ext);
  if (ext == "velnor") return Pending::QueuedBook;
  if (ext == "md" || ext == "odt" || ext == "txt" || ext == "docx") return Pending::QueuedManuscript;
  return Pending::Ignored;
}

int Pending::push(const fs::path& path) {
  int kind = pending_kind_of_name(path);
  if (kind == Ignored) return Ignored;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Ignored;
  std::lock_guard lock(mutex_);
  // A manuscript whose path is not UTF-8 is read by the text the page gets for it. (A
  // book is queued as it is: its taking refuses it with a clear error.)
  if (kind == QueuedManuscript && !files::valid_utf8(path.string())) {
    unreadable_names_[files::lossy_utf8(path.string())] = path;
  }
  (kind == QueuedBook ? books_ : manuscripts_).push_back(path);
  return kind;
}

std::vector<fs::path> Pending::take_books() {
  std::lock_guard lock(mutex_);
  std::vector<fs::path> out;
  out.swap(books_);
  return out;
}

std::optional<fs::path> Pending::handed_over(const std::string& text) {
  std::lock_guard lock(mutex_);
  auto it = unreadable_names_.find(text);
  if (it == unreadable_names_.end()) return std::nullopt;
  return it->second;
}

std::vector<fs::path> Pending::take_manuscripts() {
  std::lock_guard lock(mutex_);
  std::vector<fs::path> out;
  out.swap(manuscripts_);
  return out;
}

}  // namespace velnor
