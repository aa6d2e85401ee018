#include "config/ini_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "util/line_reading.h"
#include "util/path_utils.h"
#include "util/text_utils.h"

namespace glh {

namespace {

constexpr const char* kBlanks = " \t";

std::string_view without_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool same_name(std::string_view a, const char* b) {
    return compare_text(std::string(a).c_str(), b, false) == 0;
}

// Walks the lines of the file that mean something: on_header(name) for each
// section header, on_line(line) for every other line that is not blank or a
// comment. Either callback returns false to stop the walk. A file that
// cannot be opened has no lines.
template <class OnHeader, class OnLine>
void walk_lines(const char* file, OnHeader&& on_header, OnLine&& on_line) {
    const std::string path = resolve_ini_path(file);
    std::FILE* stream = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (stream == nullptr) return;
    while (std::optional<std::string> line = read_whole_line(stream)) {
        const std::size_t first = line->find_first_not_of(kBlanks);
        if (first == std::string::npos) continue;
        const char lead = (*line)[first];
        if (lead == ';' || lead == '#') continue;
        if (lead == '[') {
            const std::size_t close = line->rfind(']');
            if (close == std::string::npos || close < first) continue;
            const std::string_view name(line->data() + first + 1, close - first - 1);
            if (!on_header(without_blanks(name))) break;
            continue;
        }
        if (!on_line(*line)) break;
    }
    std::fclose(stream);
}

// Walks the lines of the first section named `section`, calling on_line for
// each until it returns false.
template <class OnLine>
void walk_section(const char* file, const char* section, OnLine&& on_line) {
    bool inside = false;
    walk_lines(
        file,
        [&](std::string_view name) {
            if (inside) return false;  // the section has ended
            inside = !name.empty() && same_name(name, section);
            return true;
        },
        [&](const std::string& line) { return !inside || on_line(line); });
}

// Writes the items as a list of NUL-ended texts followed by one more NUL.
// When they do not fit, the list is cut and ended by two NULs, and the result
// is size - 2.
std::size_t write_list(const std::vector<std::string>& items, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (size == 1) return 0;
    buffer[1] = '\0';
    std::size_t used = 0;
    for (const std::string& item : items) {
        // The item, its NUL and the NUL that ends the list.
        if (used + item.size() + 2 > size) {
            const std::size_t room = used < size - 2 ? size - 2 - used : 0;
            std::memcpy(buffer + used, item.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, item.data(), item.size());
        used += item.size();
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    return used;
}

}  // namespace

std::string resolve_ini_path(const char* file) {
    if (is_empty(file)) return {};
    std::string directory;
    split_path(file, nullptr, &directory);
    if (directory.empty()) return std::string(kSystemDirectory) + file;
    return file;
}

std::size_t ini_read_string(const char* section, const char* key, const char* default_value, char* buffer,
                            std::size_t size, const char* file) {
    if (buffer == nullptr || size == 0) return 0;
    std::optional<std::string> value;
    if (section != nullptr && key != nullptr) {
        try {
            walk_section(file, section, [&](const std::string& line) {
                const std::size_t equals = line.find('=');
                if (equals == std::string::npos) return true;
                if (!same_name(without_blanks(std::string_view(line).substr(0, equals)), key)) return true;
                std::string_view text = without_blanks(std::string_view(line).substr(equals + 1));
                if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
                value.emplace(text);
                return false;
            });
        } catch (const std::bad_alloc&) {
            value.reset();
        }
    }
    const char* text = value ? value->c_str() : text_or_empty(default_value);
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return length;
}

std::size_t ini_read_section(const char* section, char* buffer, std::size_t size, const char* file) {
    std::vector<std::string> lines;
    if (section != nullptr) {
        try {
            walk_section(file, section, [&](const std::string& line) {
                lines.push_back(line);
                return true;
            });
        } catch (const std::bad_alloc&) {
            lines.clear();
        }
    }
    return write_list(lines, buffer, size);
}

std::size_t ini_read_section_names(char* buffer, std::size_t size, const char* file) {
    std::vector<std::string> names;
    try {
        std::set<std::string> seen;
        walk_lines(
            file,
            [&](std::string_view name) {
                if (!name.empty() && seen.insert(upper_cased(name)).second) names.emplace_back(name);
                return true;
            },
            [](const std::string&) { return true; });
    } catch (const std::bad_alloc&) {
        names.clear();
    }
    return write_list(names, buffer, size);
}

std::vector<IniSection> ini_read_all_sections(const char* file) {
    std::vector<IniSection> sections;
    std::set<std::string> seen;
    // The section whose lines are being read; none before the first header
    // and after a header of a name already seen or of no name.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone;
    walk_lines(
        file,
        [&](std::string_view name) {
            current = kNone;
            if (!name.empty() && seen.insert(upper_cased(name)).second) {
                current = sections.size();
                sections.push_back({std::string(name), {}});
            }
            return true;
        },
        [&](const std::string& line) {
            if (current != kNone) sections[current].lines.push_back(line);
            return true;
        });
    return sections;
}

}  // namespace glh
