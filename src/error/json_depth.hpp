// JSON that comes from outside the core (the page's calls, every file read) is
// depth-checked here before it is parsed, walked or written back out: nothing of the
// core recurses through a value nested deeper than one limit, kMaxJsonDepth.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace velnor {

// Levels of arrays and objects a document may nest, its outermost value being level 1.
inline constexpr std::size_t kMaxJsonDepth = 128;

// "<what> is nested too deeply".
std::string nested_too_deeply(std::string_view what);

// Whether the arrays and objects of `text` nest deeper than `limit` levels. Strings are
// skipped; the text need not be valid JSON (a reader refuses it afterwards).
bool nests_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The JSON reader's message without the "[json.exception.<kind>.<n>] " it starts with.
std::string reader_text(const std::exception& e);

// One JSON document after the depth check. `levels_above` raises the limit for a
// document that holds a manifest that many levels down, so that every manifest the
// core accepts also fits in the files that repeat it. Json on failure, with "<what> is
// nested too deeply" or the reader's description.
Result<nlohmann::json> read_json(std::string_view text, std::string_view what,
                                 std::size_t levels_above = 0);

}  // namespace velnor
