/*
 * Looks up the display and short names of language codes 0..16 in one table indexed by code; any
 * other code gives the empty text.
 */
#include "config/language_names.h"

namespace glh {

namespace {

struct LanguageNames {
    const char* display;
    const char* short_name;
};

// Indexed by language code: entry 0 is empty, "Graphics" has no short name, and Ada and Ada95
// share "ada".
constexpr LanguageNames kNames[kLanguageCodes] = {
    {"", ""},          {"Fortran", "for"}, {"C", "c"},        {"Pascal", "pas"}, {"Coral 66", "c66"},
    {"Ada", "ada"},    {"C++", "cpp"},     {"Cobol", "cob"},  {"PLM", "plm"},    {"Assembler", "asm"},
    {"Graphics", ""},  {"PL1", "pli"},     {"Algol", "alg"},  {"Java", "java"},  {"Basic", "bas"},
    {"Ada95", "ada"},  {"C#", "cs"},
};

}  // namespace

const char* language_display_name(int code) {
    if (code < 0 || code >= kLanguageCodes) return "";
    return kNames[code].display;
}

const char* language_short_name(int code) {
    // Entry 0's short name is the empty text, so this matches the display-name fallback.
    if (code < 0 || code >= kLanguageCodes) return kNames[0].short_name;
    return kNames[code].short_name;
}

}  // namespace glh
