#include "config/dictionary_file.h"

#include <cstdio>
#include <new>

#include "util/line_reading.h"
#include "util/text_utils.h"

namespace glh {

namespace {

enum class Outcome { file_not_opened, section_not_found, key_not_found, found };

// Looks for the key in the first section of that name. A section header is
// a line that starts with '[' and has a ']', its name the text between the
// '[' and the last ']'. The section ends at the next line that starts with
// '[' or at the end of the file. Lines that are empty or only spaces are
// skipped; in the others the key is the text before the first '=' and the
// value the text after it (none without '='). Found gives the value, none
// when it is empty.
Outcome look_up(const char* file, const char* section, const char* key, text_compare compare,
                std::optional<std::string>& value) {
    std::FILE* stream = is_empty(file) ? nullptr : std::fopen(file, "rb");
    if (stream == nullptr) return Outcome::file_not_opened;
    Outcome outcome = Outcome::section_not_found;
    while (std::optional<std::string> line = read_whole_line(stream)) {
        const bool header_like = !line->empty() && (*line)[0] == '[';
        if (outcome == Outcome::section_not_found) {
            const std::size_t close = header_like ? line->rfind(']') : std::string::npos;
            if (close != std::string::npos && compare(section, line->substr(1, close - 1).c_str(), true) == 0) {
                outcome = Outcome::key_not_found;
            }
            continue;
        }
        if (header_like) break;
        if (line->find_first_not_of(' ') == std::string::npos) continue;
        const std::size_t equals = line->find('=');
        if (compare(line->substr(0, equals).c_str(), key, true) != 0) continue;
        if (equals != std::string::npos && equals + 1 < line->size()) value = line->substr(equals + 1);
        outcome = Outcome::found;
        break;
    }
    std::fclose(stream);
    return outcome;
}

}  // namespace

std::optional<std::string> read_dictionary_value(const char* file, const char* section, const char* key,
                                                 text_compare compare) {
    if (compare == nullptr) compare = compare_text_null_safe;
    std::optional<std::string> value;
    try {
        if (!is_empty(key) && look_up(file, section, key, compare, value) != Outcome::key_not_found) return value;
        look_up(file, section, "default", compare, value);
    } catch (const std::bad_alloc&) {
        value.reset();
    }
    return value;
}

}  // namespace glh
