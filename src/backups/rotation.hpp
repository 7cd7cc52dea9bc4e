// The names of the copies kept at each opening and the rotation that thins them out.
// Pure over file names so the rules can be checked without a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::backups {

inline constexpr std::size_t kAlwaysKept = 10;
inline constexpr std::uint64_t kDay = 86'400;
inline constexpr std::uint64_t kMaxAge = 30 * kDay;

// An opening copy: "<secs>.velnor" (counter 1) or "<secs>-<counter>.velnor".
struct CopyName {
  std::uint64_t secs = 0;
  std::uint32_t counter = 1;
  bool operator==(const CopyName&) const = default;
};

std::string copy_file_name(CopyName name);

// Nothing for a name the rotation must not touch (before-format and before-carry
// copies, foreign files, numbers out of range).
std::optional<CopyName> parse_copy_name(std::string_view file_name);

// The counter a new copy made at `secs` starts from: one past the highest counter
// already used in that second, so a new copy always sorts as the newest.
std::uint32_t next_counter(const std::vector<std::string>& file_names, std::uint64_t secs);

// The file names the rotation deletes, in the order it deletes them: the ten newest
// copies stay, then the newest of each UTC day back to 30 days.
std::vector<std::string> rotation_victims(const std::vector<std::string>& file_names,
                                          std::uint64_t now);

}  // namespace velnor::backups
