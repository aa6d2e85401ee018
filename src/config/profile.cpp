#include "config/profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/environment.h"
#include "config/ini_file.h"
#include "util/path_utils.h"
#include "util/text_utils.h"

namespace glh {

namespace {

constexpr const char* kProfileFileName = "Corvane.ini";
constexpr const char* kMainSection = "C/C++ VANT Corvane";
constexpr const char* kProductSuffix = "VANT Corvane";
constexpr const char* kEmptyMarker = "<vant_empty_string>";
// The default that stands for no value inside the lookups.
constexpr const char* kNoValue = "qqzz_env_failed";
constexpr std::size_t kMaxText = kProfileResultSize - 1;

// Listing sections and reading a section start with this buffer size. A
// list of more than kMaxListSize characters is given up (taken as empty).
constexpr std::size_t kFirstListSize = 1024;
constexpr std::size_t kMaxListSize = std::size_t{64} << 20;

using Section = std::map<std::string, std::string>;

struct ProfileState {
    std::string path;
    std::string main_section;
    // Upper-cased section name -> upper-cased key -> value. Present only
    // while it holds a section.
    std::unique_ptr<std::map<std::string, Section>> cache;
    // Kept once a non-empty compiler name has been read.
    std::string compiler;
};

// Never destroyed: the storage diagnostics may ask for the profile while the
// process exits, after static objects are gone.
ProfileState& state() {
    static ProfileState* const profile = new ProfileState;
    return *profile;
}

bool cache_present() {
    const ProfileState& profile = state();
    return profile.cache != nullptr && !profile.cache->empty();
}

std::string cut(std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

// Reads a NUL-separated list (section names, or the lines of a section)
// with a buffer that grows until the list is no longer cut. Empty when the
// list outgrows kMaxListSize or memory runs out.
template <class Read>
std::vector<std::string> read_list(Read&& read) {
    std::vector<std::string> items;
    try {
        std::vector<char> buffer;
        for (std::size_t size = kFirstListSize; size <= kMaxListSize; size *= 2) {
            buffer.assign(size, '\0');
            const std::size_t length = read(buffer.data(), size);
            if (length >= size - 2) continue;
            for (const char* item = buffer.data(); *item != '\0'; item += std::strlen(item) + 1) {
                items.emplace_back(item);
            }
            return items;
        }
    } catch (const std::bad_alloc&) {
    }
    items.clear();
    return items;
}

std::vector<std::string> section_names(const char* file) {
    return read_list([&](char* buffer, std::size_t size) { return ini_read_section_names(buffer, size, file); });
}

// Whether read_list takes the whole list: it fits a buffer of kMaxListSize
// with room for the NUL that ends it and one more.
bool within_list_size(const std::vector<std::string>& items) {
    std::size_t length = 0;
    for (const std::string& item : items) length += item.size() + 1;
    return length < kMaxListSize - 2;
}

// One value read straight from the file through the INI reader.
std::string read_from_file(const char* section, const char* key, const char* default_value) {
    char buffer[kProfileResultSize];
    ini_read_string(section, key, default_value, buffer, sizeof buffer, state().path.c_str());
    return buffer;
}

// Reads every section of the profile into the cache. Keys and values are
// taken as the lines stand: the key is everything before the first '=', the
// value everything after it; a value of more than two characters between
// double quotes loses them. The first value of a key, and the first section
// of a name, stay.
void load_cache() {
    ProfileState& profile = state();
    try {
        if (profile.cache == nullptr) profile.cache = std::make_unique<std::map<std::string, Section>>();
        profile.cache->clear();
        // One walk of the file for every section, with the limits of the
        // lists read one by one: a name list or a section too long to read
        // is taken as empty.
        std::vector<IniSection> sections = ini_read_all_sections(profile.path.c_str());
        std::vector<std::string> names;
        for (const IniSection& section : sections) names.push_back(section.name);
        if (!within_list_size(names)) sections.clear();
        for (const IniSection& read : sections) {
            const std::vector<std::string>& lines = read.lines;
            if (lines.empty() || !within_list_size(lines)) continue;
            const std::string& name = read.name;
            Section section;
            for (const std::string& line : lines) {
                const std::size_t equals = line.find('=');
                if (equals == std::string::npos) continue;
                std::string value = line.substr(equals + 1);
                if (value.size() > 2 && value.front() == '"' && value.back() == '"') {
                    value = value.substr(1, value.size() - 2);
                }
                section.emplace(upper_cased(std::string_view(line).substr(0, equals)), std::move(value));
            }
            profile.cache->emplace(upper_cased(name), std::move(section));
        }
    } catch (const std::bad_alloc&) {
        // What was read stays; lookups of the rest give their defaults.
    }
}

void locate_profile() {
    ProfileState& profile = state();
    std::string directory;
    if (const char* corvane = std::getenv("CORVANE"); corvane != nullptr) {
        directory = cut(corvane);
        ensure_trailing_separator(directory, '/');
        if (!is_regular_file((directory + kProfileFileName).c_str())) {
            if (os_class() == 7 || os_class() == 8) {
                directory = program_data_directory() + "VANT/";
            } else {
                directory.clear();
            }
        }
    }
    profile.path = cut(directory + kProfileFileName);
    profile.main_section = kMainSection;

    bool main_found = false;
    for (const std::string& name : section_names(profile.path.c_str())) {
        if (name == profile.main_section) main_found = true;
    }
    if (!main_found) {
        std::fprintf(stderr, " Required Section \"[%s]\"\n", profile.main_section.c_str());
        std::fprintf(stderr, " not found in %s\n", profile_display_path());
        std::fprintf(stderr,
                     " \n\n Ensure %s file above exists.\n Windows 7 Users should ensure the CORVANE environment "
                     "variable exists.\n",
                     profile_file_name());
    }

    const std::string load = read_from_file(kMainSection, "LOAD_INI_TO_MEMORY", "T");
    if (!load.empty() && (load[0] == 't' || load[0] == 'T')) load_cache();
}

void ensure_located() {
    const ProfileState& profile = state();
    if (profile.path.empty() || profile.main_section.empty()) locate_profile();
}

// One value of the profile, or of another file through the INI reader; the
// profile's values come from the cache when it is present. Returns the
// length of the text placed in the buffer.
std::size_t read_profile_raw(const char* section, const char* key, const char* default_value, char* buffer,
                             std::size_t size, const char* file) {
    const ProfileState& profile = state();
    if (file == nullptr) file = profile.path.c_str();
    if (profile.path == file && cache_present()) {
        const char* text = text_or_empty(default_value);
        try {
            const auto found_section = profile.cache->find(upper_cased(text_or_empty(section)));
            if (found_section != profile.cache->end()) {
                const auto found_key = found_section->second.find(upper_cased(text_or_empty(key)));
                if (found_key != found_section->second.end()) text = found_key->second.c_str();
            }
        } catch (const std::bad_alloc&) {
        }
        copy_or_empty(buffer, size, text);
        return std::strlen(buffer);
    }
    return ini_read_string(section, key, default_value, buffer, size, file);
}

std::string tool_section_name() { return read_from_file(kMainSection, "TOOL_SECTION", ""); }

std::string compiler_section_name() {
    ProfileState& profile = state();
    if (profile.compiler.empty()) {
        std::string compiler = read_from_file(kMainSection, "CURRENT_COMPILER", "");
        if (compiler.empty()) compiler = read_from_file(kMainSection, "COMPILER_SELECTED", "");
        profile.compiler = cut(compiler);
    }
    if (profile.compiler.empty()) return {};
    return std::string("C/C++ ") + profile.compiler + " " + kProductSuffix;
}

// The variable's text in the buffer (kProfileResultSize characters): from
// the tool section, the compiler section or the main section, the first
// that gives a non-empty text; the default comes from the main section.
void lookup_profile_variable(const char* name, const char* default_value, char* buffer) {
    ensure_located();
    constexpr std::size_t size = kProfileResultSize;
    buffer[0] = '\0';
    bool found = false;
    try {
        if (const std::string tool = tool_section_name(); !tool.empty()) {
            found = read_profile_raw(tool.c_str(), name, "", buffer, size, nullptr) != 0;
        }
        if (!found) {
            if (const std::string compiler = compiler_section_name(); !compiler.empty()) {
                found = read_profile_raw(compiler.c_str(), name, "", buffer, size, nullptr) != 0;
            }
        }
    } catch (const std::bad_alloc&) {
    }
    if (!found) read_profile_raw(state().main_section.c_str(), name, default_value, buffer, size, nullptr);
    if (std::strcmp(buffer, kEmptyMarker) == 0) buffer[0] = '\0';
}

const char* profile_text(char* buffer, const char* name, const char* default_value, bool directory) {
    lookup_profile_variable(name, default_value != nullptr ? default_value : kNoValue, buffer);
    if (default_value == nullptr && std::strcmp(buffer, kNoValue) == 0) return nullptr;
    if (directory) ensure_trailing_separator(buffer, kProfileResultSize, '/');
    return buffer;
}

// The directory that profile_display_path puts in front of a bare name.
std::string profile_home_directory() {
    if (os_class() == 7 || os_class() == 8) return program_data_directory() + "VANT/";
    return kSystemDirectory;
}

}  // namespace

const char* get_profile_string(const char* name, const char* default_value) {
    static char result[kProfileResultSize];
    return profile_text(result, name, default_value, false);
}

const char* get_profile_directory(const char* name, const char* default_value) {
    static char result[kProfileResultSize];
    return profile_text(result, name, default_value, true);
}

bool get_profile_bool(const char* name, bool default_value) {
    char value[kProfileResultSize];
    lookup_profile_variable(name, default_value ? "TRUE" : "FALSE", value);
    if (compare_text(value, "TRUE", false) == 0 || compare_text(value, "T", false) == 0) return true;
    if (compare_text(value, "FALSE", false) == 0 || compare_text(value, "F", false) == 0) return false;
    return default_value;
}

bool get_profile_bool_if_present(const char* name, bool default_value) {
    ensure_located();
    if (!profile_exists()) return default_value;
    return get_profile_bool(name, default_value);
}

const char* profile_path() {
    ensure_located();
    return state().path.c_str();
}

const char* profile_display_path() {
    static char result[kProfileResultSize];
    ensure_located();
    const std::string& path = state().path;
    std::string directory;
    std::string file;
    split_path(path.c_str(), &file, &directory);
    copy_or_empty(result, sizeof result, directory.empty() ? (profile_home_directory() + file).c_str() : path.c_str());
    return result;
}

const char* profile_file_name() {
    static char result[kProfileResultSize];
    ensure_located();
    std::string file;
    split_path(state().path.c_str(), &file, nullptr);
    copy_or_empty(result, sizeof result, file.c_str());
    return result;
}

bool profile_exists() { return is_regular_file(profile_display_path()); }

}  // namespace glh
