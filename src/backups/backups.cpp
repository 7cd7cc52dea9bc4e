#include "backups/backups.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "backups/rotation.hpp"
#include "files/atomic.hpp"
#include "files/check_id.hpp"
#include "files/regular.hpp"

namespace velnor::backups {
namespace {

// A book's folder, which must be a folder of ours, not a link to one elsewhere.
Status make_folder(const fs::path& folder) { return files::make_folder(folder); }

Result<std::vector<std::string>> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return Error::io(ec);
  return names;
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Copies all bytes of `source` into the open descriptor.
Status copy_into(const fs::path& source, int out) {
  auto opened = files::open_for_reading(source);
  if (!opened) return std::move(opened).error();
  const int in = *opened;
  std::vector<char> buffer(1 << 16);
  Status status;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      status = Error::io_errno(errno);
      break;
    }
    if (got == 0) break;
    status = files::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!status) break;
  }
  ::close(in);
  return status;
}

// Opens the first free opening-copy name of `secs`, at or above the next counter.
Result<std::pair<fs::path, int>> create_copy_file(const fs::path& folder, std::uint64_t secs) {
  auto names = file_names(folder);
  if (!names) return std::move(names).error();
  std::uint32_t counter = next_counter(*names, secs);
  for (;;) {
    fs::path target = folder / copy_file_name({secs, counter});
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{std::move(target), fd};
    if (errno != EEXIST) return Error::io_errno(errno);
    // Another opening took this name a moment ago: the next one is ours.
    if (counter == std::numeric_limits<std::uint32_t>::max()) return Error::io_errno(EEXIST);
    ++counter;
  }
}

}  // namespace

fs::path book_folder(const fs::path& dir, std::string_view id) { return dir / fs::path(id); }

Result<fs::path> backup(const fs::path& dir, std::string_view id, const fs::path& book,
                        const Clock& clock) {
  const std::uint64_t secs = clock();
  VELNOR_TRY(files::check_id(id));
  const fs::path folder = book_folder(dir, id);
  VELNOR_TRY(make_folder(folder));
  auto created = create_copy_file(folder, secs);
  if (!created) return std::move(created).error();
  auto [target, fd] = std::move(*created);
  Status copied = copy_into(book, fd);
  if (::close(fd) != 0 && copied) copied = Error::io_errno(errno);
  if (!copied) {
    // A partial file would pass for a copy of the book: take it away.
    std::error_code ignored;
    fs::remove(target, ignored);
    return std::move(copied).error();
  }
  VELNOR_TRY(prune(folder, secs));
  return target;
}

Status prune(const fs::path& book_dir, std::uint64_t now) {
  auto names = file_names(book_dir);
  if (!names) return std::move(names).error();
  for (const auto& victim : rotation_victims(*names, now)) {
    std::error_code ec;
    fs::remove(book_dir / victim, ec);
    // Another opening's rotation may have deleted it first.
    if (ec && ec != std::errc::no_such_file_or_directory) return Error::io(ec);
  }
  return {};
}

Status keep_before_format(const fs::path& dir, std::string_view id, std::uint32_t schema,
                          const fs::path& book) {
  VELNOR_TRY(files::check_id(id));
  const fs::path folder = book_folder(dir, id);
  VELNOR_TRY(make_folder(folder));
  const fs::path target = folder / ("before-format-" + std::to_string(schema) + ".velnor");
  // Only a copy of ours counts as the copy: a link or a folder there is no copy at all,
  // and the migration must not go on as if it were.
  if (exists_at(target)) return files::refuse_unless_regular(target);
  Status written = files::write_copy_atomically(book, target, files::Overwrite::MustBeNew);
  // Made meanwhile by a second call for the same schema: that first copy stays.
  if (!written && exists_at(target)) return {};
  return written;
}

Result<fs::path> keep_before_carry_failure(const fs::path& dir, std::string_view id,
                                           const fs::path& book, const Clock& clock) {
  VELNOR_TRY(files::check_id(id));
  const fs::path folder = book_folder(dir, id);
  VELNOR_TRY(make_folder(folder));
  const std::string base = "before-carry-failure-" + std::to_string(clock());
  fs::path target = folder / (base + ".velnor");
  for (std::uint64_t n = 2; exists_at(target); ++n) {
    target = folder / (base + "-" + std::to_string(n) + ".velnor");
  }
  VELNOR_TRY(files::write_copy_atomically(book, target, files::Overwrite::MustBeNew));
  return target;
}

Status remove(const fs::path& dir, std::string_view id) {
  VELNOR_TRY(files::check_id(id));
  std::error_code ec;
  fs::remove_all(book_folder(dir, id), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Error::io(ec);
  return {};
}

Result<fs::path> reveal_folder(const fs::path& dir, std::string_view id,
                               const std::function<void(const fs::path&)>& open) {
  VELNOR_TRY(files::check_id(id));
  fs::path folder = book_folder(dir, id);
  VELNOR_TRY(make_folder(folder));
  open(folder);
  return folder;
}

void keep_at_opening(const fs::path& dir, const std::string& id, const fs::path& book) {
  auto made = backup(dir, id, book);
  if (!made) {
    std::fprintf(stderr, "backup of book %s failed: %s\n", id.c_str(),
                 made.error().message().c_str());
  }
}

}  // namespace velnor::backups
