// Files handed over by the system (command line, open-documents event), queued until
// the page takes them: book files for the library, manuscripts for the import.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velnor {

class Pending {
 public:
  // What `push` did with a path.
  enum Kind : int { QueuedBook = 0, QueuedManuscript = 1, Ignored = 2 };

  // Queues a regular file (a link to one counts) by its extension, compared without
  // regard to case: `velnor` as a book; `md`, `odt`, `txt`, `docx` as a manuscript.
  // Anything else, a folder or a missing path is ignored. The path is kept as given.
  int push(const std::filesystem::path& path);

  // The queued paths in arrival order; the queue is left empty.
  std::vector<std::filesystem::path> take_books();
  std::vector<std::filesystem::path> take_manuscripts();

  // The page speaks UTF-8: a manuscript whose path is not reaches it with the bytes that
  // are not UTF-8 replaced (U+FFFD), a text that names no file. This is the path such a
  // text was given for, when a manuscript handed over was; nothing for any other text.
  std::optional<std::filesystem::path> handed_over(const std::string& text);

 private:
  std::mutex mutex_;
  // The manuscripts handed over whose paths are not UTF-8, by the text the page is given.
  std::map<std::string, std::filesystem::path> unreadable_names_;
  std::vector<std::filesystem::path> books_;
  std::vector<std::filesystem::path> manuscripts_;
};

// The kind a path would be queued as, by its name alone (no disk access).
int pending_kind_of_name(const std::filesystem::path& path);

}  // namespace velnor
