// Book files are named after their titles, never after their ids.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velnor {

// A safe, non-empty, visible file stem for any title (at most 80 characters and a
// byte length that leaves room for a counter, an extension and the temporary name).
std::string stem_for(std::string_view title);

// The first of "<stem>.<ext>", "<stem> 2.<ext>", "<stem> 3.<ext>"… in `folder` that
// nothing occupies (a dangling link occupies its name). Not atomic with the later
// write: write or move there with files::Overwrite::MustBeNew.
std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view title,
                                std::string_view extension = "velnor");

}  // namespace velnor
