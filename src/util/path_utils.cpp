/*
 * Implements the path helpers declared alongside. The separator and split functions work only on
 * the text, treating '\\' and '/' alike, and write through optional outputs via assign, which
 * skips a null one. The size functions fall back step by step: file_size_large tries
 * std::filesystem, then file_size, which tries stat and then seeking an opened file, giving 0 when
 * all fail.
 */
#include "util/path_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "util/text_utils.h"

namespace glh {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::size_t without_trailing_spaces(const char* text, std::size_t length) {
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

bool needs_separator(const char* text, std::size_t length) {
    return length > 0 && !is_separator(text[length - 1]);
}

void assign(std::string* out, const char* text, std::size_t length) {
    if (out != nullptr) out->assign(text, length);
}

}  // namespace

bool ensure_trailing_separator(char* text, std::size_t capacity, char separator) {
    if (text == nullptr) return false;
    std::size_t length = without_trailing_spaces(text, std::strlen(text));
    text[length] = '\0';
    // An empty text gets no separator and counts as success.
    if (!needs_separator(text, length)) return true;
    // Room is needed for the separator and the terminator. Example: "dir  " in a 5-byte buffer
    // trims to "dir"; 3 + 2 = 5 fits, so a separator is appended. With capacity 4 the result is
    // false, but the spaces are already gone.
    if (length + 2 > capacity) return false;
    text[length] = separator;
    text[length + 1] = '\0';
    return true;
}

bool ensure_trailing_separator(std::string& text, char separator) {
    text.resize(without_trailing_spaces(text.c_str(), text.size()));
    if (!needs_separator(text.c_str(), text.size())) return true;
    try {
        text.push_back(separator);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void split_path(const char* path, std::string* file, std::string* directory) {
    path = text_or_empty(path);
    const std::size_t length = std::strlen(path);
    std::size_t directory_length = 0;
    for (std::size_t i = length; i > 1; --i) {
        const char c = path[i - 1];
        if (is_separator(c) || c == ':') {
            directory_length = i;
            break;
        }
    }
    assign(directory, path, directory_length);
    assign(file, path + directory_length, length - directory_length);
}

void split_extension(const char* name, const char* default_extension, std::string* base, std::string* extension) {
    name = text_or_empty(name);
    // strrchr takes the last dot: archive.tar.gz splits into archive.tar and gz.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) {
        assign(base, name, std::strlen(name));
        default_extension = text_or_empty(default_extension);
        assign(extension, default_extension, std::strlen(default_extension));
        return;
    }
    // A dot at the start, with no other after it, leaves the base empty.
    assign(base, name, static_cast<std::size_t>(dot - name));
    assign(extension, dot + 1, std::strlen(dot + 1));
}

bool is_regular_file(const char* path) {
    if (is_empty(path) || access(path, F_OK) != 0) return false;
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file counts.
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<file_identity> file_identity_of(const char* path) {
    if (is_empty(path)) return std::nullopt;
    struct stat status {};
    if (stat(path, &status) != 0) return std::nullopt;
    return file_identity{static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
                         static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
                         static_cast<long long>(status.st_mtim.tv_nsec)};
}

long file_size(const char* path) {
    if (is_empty(path)) return 0;
    struct stat status {};
    if (stat(path, &status) == 0) return static_cast<long>(status.st_size);
    // Reached only when stat fails: seek to the end and read the position. An ftell error of -1
    // becomes 0.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    return size < 0 ? 0 : size;
}

double file_size_large(const char* path) {
    if (is_empty(path)) return 0;
    std::error_code error;
    std::uintmax_t size = 0;
    try {
        // The error_code form reports failure, including for a non-regular file, through error
        // instead of throwing. std::bad_alloc is mapped to an error, so both paths reach the
        // file_size fallback.
        size = std::filesystem::file_size(path, error);
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
    }
    if (error) return static_cast<double>(file_size(path));
    return static_cast<double>(size);
}

}  // namespace glh
