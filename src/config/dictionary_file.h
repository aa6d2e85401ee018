// Dictionary files: INI-style data files (such as "calls.ini" in a tool
// language directory) read directly, not through the profile.
#pragma once

#include <optional>
#include <string>

namespace glh {

// ---------------------------------------------------------------------------
// Dictionary files

// A text comparison (candidate, wanted, case_sensitive flag) that gives 0 for
// a match, like compare_text_null_safe.
using text_compare = int (*)(const char*, const char*, bool);

// The value of key in section of an INI-style data file, read directly:
// when the section has no line for the key (or the key is empty), the value
// of its key "default". None when the file, the section or both keys are
// missing, or the value is empty. compare defaults to compare_text_null_safe
// and is called case-sensitively.
std::optional<std::string> read_dictionary_value(const char* file, const char* section, const char* key,
                                                 text_compare compare = nullptr);

}  // namespace glh
