/*
 * Holds process-wide environment facts, each found once and kept in a heap-allocated
 * EnvironmentState: the installation directory (profile variable HOLM), the start-in directory
 * (the current directory), the program name (from /proc/self/cmdline) and the active languages
 * (from a '/'-separated list of display names). Each directory function returns its own static
 * buffer, so a call overwrites what the previous call of that function returned.
 * set_active_language_list only takes effect before the first is_language_active.
 * release_environment_state drops everything, and the next call starts again from an empty state.
 */
#include "config/environment.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "config/ini_file.h"
#include "config/language_names.h"
#include "config/profile.h"
#include "util/line_split.h"
#include "util/path_utils.h"
#include "util/text_utils.h"

namespace glh {

namespace {

// The current directory is asked for with room for this many characters
// (the terminator included).
constexpr std::size_t kCurrentDirectorySize = 260;

// Each *_known flag records that a lookup was tried, even if it failed, so a failure is reported
// once and not retried. active is indexed by language code, and active_count counts each code
// once.
struct EnvironmentState {
    bool installation_known = false;
    std::string installation;
    bool start_in_known = false;
    std::string start_in;
    std::string program;
    std::string active_list;
    bool languages_known = false;
    std::array<bool, kLanguageCodes> active{};
    int active_count = 0;
};

// Not a static object, like the profile state: the storage diagnostics ask
// for the program name while the process exits. Released only by the
// unload hook (release_environment_state).
EnvironmentState* environment_state = nullptr;

// Allocated on first use, so it exists whenever any function here is called, even after a release.
EnvironmentState& state() {
    if (environment_state == nullptr) environment_state = new EnvironmentState;
    return *environment_state;
}

// Copies base + suffix into the buffer, cut to its size.
const char* with_suffix(char (&buffer)[kProfileResultSize], const std::string& base, const char* suffix) {
    // If base already fills the buffer, the suffix gets only the terminator's room and is dropped.
    copy_or_empty(buffer, sizeof buffer, base.c_str());
    const std::size_t length = std::strlen(buffer);
    copy_or_empty(buffer + length, sizeof buffer - length, suffix);
    return buffer;
}

// For example, with a short name "x", the text "TLDIR_OVERRIDE", upper and as_prefix, the result
// is "XTLDIR_OVERRIDE".
std::string decorated(int code, const std::string& text, bool upper, bool as_prefix) {
    const std::string short_name = language_short_name(code);
    std::string result = as_prefix ? short_name + text : text + short_name;
    if (upper) result = upper_cased(result);
    return result;
}

// Setting languages_known first means any later set_active_language_list is refused. Names are
// trimmed of spaces and matched exactly against display names for codes 1 to kLanguageCodes - 1.
// Unknown names are ignored, and duplicates count once.
void find_active_languages() {
    EnvironmentState& environment = state();
    environment.languages_known = true;
    if (environment.active_list.empty()) environment.active_list = "C/C++";
    for (std::string name : split_line(environment.active_list.c_str(), '/', true)) {
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' '));
        for (int code = 1; code < kLanguageCodes; ++code) {
            if (name == language_display_name(code)) {
                if (!environment.active[code]) {
                    environment.active[code] = true;
                    ++environment.active_count;
                }
                break;
            }
        }
    }
}

}  // namespace

// When HOLM is undefined, the diagnostics are printed once and installation stays empty, so the
// result is the suffix alone.
const char* installation_directory(const char* suffix) {
    static char result[kProfileResultSize];
    EnvironmentState& environment = state();
    if (!environment.installation_known) {
        environment.installation_known = true;
        if (const char* directory = get_profile_directory("HOLM", nullptr); directory != nullptr) {
            environment.installation = directory;
        } else {
            std::fprintf(stderr, "Profile variable HOLM is undefined in %s\n", profile_display_path());
            std::fprintf(stderr, "\nCurrent command line:\n%s\n", process_command_line().c_str());
            std::fprintf(stderr, "\nCurrent directory:\n%s\n\n", start_in_directory(""));
        }
    }
    return with_suffix(result, environment.installation, suffix);
}

const char* start_in_directory(const char* suffix) {
    static char result[kProfileResultSize];
    EnvironmentState& environment = state();
    if (!environment.start_in_known) {
        environment.start_in_known = true;
        // The buffer is one byte larger than the size given to getcwd, which leaves room for the
        // trailing '/'.
        char directory[kCurrentDirectorySize + 1] = "";
        if (getcwd(directory, kCurrentDirectorySize) == nullptr) {
            std::fputs("Unable to obtain start in directory.", stderr);
        } else {
            ensure_trailing_separator(directory, sizeof directory, '/');
            environment.start_in = directory;
        }
    }
    return with_suffix(result, environment.start_in, suffix);
}

// Returns true and leaves text as it is when code is out of range or text is null. Returns false,
// also leaving text unchanged, when the decorated text and its terminator exceed capacity or
// allocation fails.
bool decorate_with_language_code(int code, char* text, std::size_t capacity, bool upper, bool as_prefix) {
    if (code < 0 || code > kLanguageCodes || text == nullptr) return true;
    try {
        const std::string result = decorated(code, text, upper, as_prefix);
        if (result.size() + 1 > capacity) return false;
        std::memcpy(text, result.c_str(), result.size() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool set_active_language_list(const char* list) {
    EnvironmentState& environment = state();
    // After the languages have been worked out, the list is fixed.
    if (environment.languages_known) return false;
    environment.active_list = text_or_empty(list);
    return true;
}

bool is_language_active(int code) {
    if (!state().languages_known) find_active_languages();
    return code >= 1 && code < kLanguageCodes && state().active[code];
}

// Without an override, code 0 gives installation + "c", and another code with short name "x" gives
// installation + "x/x". A profile string such as "XTLDIR_OVERRIDE" replaces that with override +
// "/x". The suffix is appended with no separator.
const char* tool_language_directory(const char* suffix, int code) {
    static char result[kProfileResultSize];
    const std::string last = code != 0 ? language_short_name(code) : "c";
    const char* override = get_profile_string(decorated(code, "TLDIR_OVERRIDE", true, true).c_str(), nullptr);
    std::string directory;
    if (is_empty(override)) {
        directory = installation_directory("");
        directory += code != 0 ? last + "/" + last : last;
    } else {
        directory = std::string(override) + "/" + last;
    }
    return with_suffix(result, directory, suffix);
}

// Keeps the directory part of the tool language directory and appends file to it.
const char* language_data_path(const char* file, int code) {
    static char result[kProfileResultSize];
    std::string directory;
    split_path(tool_language_directory("", code), nullptr, &directory);
    return with_suffix(result, directory, file);
}

std::string program_data_directory() {
    // As for CORVANE: not taken from a caller's environment in a set-user-id
    // or set-group-id process.
    const char* program_data = ::secure_getenv("PROGRAMDATA");
    // An unset PROGRAMDATA falls back to kProgramDataDirectory. Otherwise a trailing '/' is
    // ensured.
    if (program_data == nullptr) return kProgramDataDirectory;
    std::string directory = program_data;
    ensure_trailing_separator(directory, '/');
    return directory;
}

int os_class() { return kLinuxOsClass; }

const char* program_name() {
    EnvironmentState& environment = state();
    // Only a non-empty name is kept, so an empty result is looked up again on the next call.
    if (environment.program.empty()) environment.program = program_name_from_command_line(process_command_line().c_str());
    return environment.program.c_str();
}

void log_file_name(char* buffer, std::size_t capacity, const char* base) {
    // Fills the buffer only when it is still empty. For example, base "trace" with program "glh"
    // gives "trace_glh.log".
    if (buffer == nullptr || capacity == 0 || buffer[0] != '\0') return;
    std::string name = text_or_empty(base);
    if (const std::string program = program_name(); !program.empty()) name += "_" + program;
    name += ".log";
    copy_or_empty(buffer, capacity, name.c_str());
}

std::string process_command_line() {
    try {
        // The file holds the arguments, each ending in a NUL. Any read or allocation exception
        // gives an empty line.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return command_line_from_arguments(arguments.data(), arguments.size());
    } catch (const std::exception&) {
        return {};
    }
}

// Each argument runs up to a NUL or to the end. Empty arguments, and those containing a space or
// tab, are quoted. For example, "a\0b c\0" gives: a "b c". The loop condition stops at end even
// when the last argument has no NUL.
std::string command_line_from_arguments(const char* arguments, std::size_t size) {
    std::string line;
    if (arguments == nullptr) return line;
    const char* const end = arguments + size;
    for (const char* argument = arguments; argument < end;) {
        const std::size_t length = strnlen(argument, static_cast<std::size_t>(end - argument));
        const std::string text(argument, length);
        if (!line.empty()) line += ' ';
        if (text.empty() || text.find_first_of(" \t") != std::string::npos) {
            line += '"' + text + '"';
        } else {
            line += text;
        }
        argument += length + 1;
    }
    return line;
}

std::string program_name_from_command_line(const char* command_line) {
    const std::string line = text_or_empty(command_line);
    std::string path;
    if (!line.empty() && line[0] == '"') {
        // Without a closing quote, find gives npos, so substr takes the rest of the line.
        path = line.substr(1, line.find('"', 1) - 1);
    } else {
        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) return {};
        path = line.substr(0, blank);
    }
    std::string file;
    std::string base;
    // The directory and then the extension are stripped. For example, "/usr/bin/glh.bin -x" gives
    // "glh".
    split_path(path.c_str(), &file, nullptr);
    split_extension(file.c_str(), "", &base, nullptr);
    return base;
}

void release_environment_state() {
    // Every cached fact is found again after this, including the active language list, which can
    // then be set once more.
    delete environment_state;
    environment_state = nullptr;
}

}  // namespace glh
