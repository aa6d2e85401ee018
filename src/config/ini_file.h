// The private-profile service on Linux: a reader of INI files with the
// results the profile configuration relies on. Three questions are asked of
// a file: one value with a default, the whole text of a section, and the
// names of its sections.
//
// Reading rules (docs/platform.md):
// - The file is read as bytes, line by line. A line ends at "\n", "\r",
//   "\r\n" or "\n\r"; NUL bytes are dropped; a line may be of any length.
// - Blanks are spaces and tabs. A line that is empty or only blanks is
//   skipped, and so is a comment: a line whose first character after
//   blanks is ';' or '#'. There are no comments after a value.
// - A section header is a line whose first character after blanks is '['
//   and that has a ']'; the name is the text between the '[' and the last
//   ']', without the blanks at its ends. A line that starts with '[' but has
//   no ']' is ignored and does not end the section before it. Lines before
//   the first header belong to no section.
// - Section names and keys match without regard to case (ASCII letters).
//   When a section name appears again, only its first section counts: later
//   ones are neither listed nor read. A section named by an empty text is
//   never listed.
// - In a section, a line with '=' defines the key before the first '=' with
//   the value after it; blanks around both are removed, and then one pair of
//   double quotes that begins and ends the value (`""` gives the empty
//   value). When a key appears twice in a section, the first line counts.
//   Lines without '=' define nothing.
// - A missing or unreadable file reads as a file without sections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace glh {

// Where a bare file name (one without a directory part) is looked for: the
// stand-in of the system directory.
inline constexpr const char* kSystemDirectory = "/etc/";

// The path that the reads below open for `file`: kSystemDirectory followed by
// the name when the name has no directory part (split_path), the name itself
// otherwise. A null name gives the empty text.
std::string resolve_ini_path(const char* file);

// One value: the value of `key` in `section`, or the default (the empty text
// for null) when the file, the section or the key is missing (or section or
// key is null). The text is copied into buffer, cut to size - 1 characters and
// terminated; the result is the number of characters copied. Nothing is
// written when buffer is null or size is 0 (result 0).
std::size_t ini_read_string(const char* section, const char* key, const char* default_value, char* buffer,
                            std::size_t size, const char* file);

// The whole section: its lines as they stand in the file (line end removed),
// skipping empty, blank-only and comment lines, each followed by a NUL, the
// list ended by one more NUL (an empty line). The result is the number of
// characters written before that last NUL. When the lines do not fit, the
// list is cut, ended by two NULs at buffer[size - 2] and buffer[size - 1], and
// the result is size - 2. A missing section gives 0 and an empty list.
std::size_t ini_read_section(const char* section, char* buffer, std::size_t size, const char* file);

// The section names in file order, in the same NUL-separated form and with
// the same size - 2 result when they do not fit.
std::size_t ini_read_section_names(char* buffer, std::size_t size, const char* file);

// A section with its lines.
struct IniSection {
    std::string name;
    std::vector<std::string> lines;
};

// Every section the reads above reach, in one walk of the file: the names
// ini_read_section_names lists, in its order, each with the lines
// ini_read_section gives for it.
std::vector<IniSection> ini_read_all_sections(const char* file);

}  // namespace glh
