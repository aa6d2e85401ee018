// Dictionary files: INI-style data files (such as "calls.ini" in a tool
// language directory) read directly, not through the profile.
#pragma once

#include <optional>
#include <string>

namespace glh {

// ---------------------------------------------------------------------------
// Dictionary files

// A text comparison (a, b, case_sensitive flag) that gives 0 for a match,
// like compare_text_null_safe.
using text_compare = int (*)(const char*, const char*, bool);

// The value of key in section of an INI-style data file, read directly.
// The section is the first one whose header ("[name]", '[' first on the
// line, the name up to the last ']') matches; it ends at the next line that
// starts with '['. In it, the key of a line is the text before the first
// '=' and the value the text after it, both as written (no trimming); lines
// that are empty or only spaces are skipped. When the section has no line
// for the key (or the key is empty), the line of the key "default" gives
// the value. None when the file cannot be opened, the section is missing
// ("default" is then not tried), neither key has a line, or the line found
// has an empty value or no '=' ("default" is then not tried either).
// compare gives 0 for a match and is called case-sensitively, as
// compare(wanted section, header name, true) and compare(line key, wanted
// key, true); it defaults to compare_text_null_safe.
std::optional<std::string> read_dictionary_value(const char* file, const char* section, const char* key,
                                                 text_compare compare = nullptr);

}  // namespace glh
