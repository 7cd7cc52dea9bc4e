// The small text rules the DOCX and EPUB writers share: the word-count line of a
// manuscript title page, XML escaping, the package timestamp, the French test, the
// language tag of the packages and the capitals of running heads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/model.hpp"

namespace velnor::exports {

// "About 1,200 words" / "Environ 1 200 mots" (no-break space): the total rounded to
// hundreds, halves away from zero.
std::string words_line(const ExportModel& model);

// Text safe as XML character data and as a quoted attribute value: the five markup
// characters as entities, controls below U+0020 other than TAB, LF and CR dropped, and
// U+FFFE and U+FFFF dropped.
std::string escape(std::string_view text);

// The current time in UTC, "2025-03-07T09:05:00Z"; `now_iso_at` for a given count of
// seconds since 1970 (negative counts as 0).
std::string now_iso();
std::string now_iso_at(std::int64_t seconds);

// True when the tag, trimmed and lower-cased, begins with "fr".
bool is_french(std::string_view language);

// The tag written into packages: trimmed, "_" written "-", and "en" for a blank tag
// or one that is not a well-formed language tag.
std::string package_language(std::string_view language);

// Upper case by the full Unicode rules (ß becomes SS).
std::string upper_case(std::string_view text);

// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view text);

// The surname of a running head: the surname trimmed, else the last word of the
// author; empty when neither has one.
std::string head_name(const ExportModel& model);

// The non-empty ones of label and title joined by " / ".
std::string joined_title(std::string_view label, std::string_view title);

}  // namespace velnor::exports
