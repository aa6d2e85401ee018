// Language codes 0 to 16 and their display and short names.
#pragma once

namespace glh {

constexpr int kLanguageCodes = 17;
constexpr int kLanguageC = 2;
constexpr int kLanguageCpp = 6;

// Display name of a code ("C++"); the empty text for a code outside 0..16.
const char* language_display_name(int code);

// Short name used in library names and keys ("cpp"); the empty short name
// of code 0 for a code outside 0..16.
const char* language_short_name(int code);

}  // namespace glh
