// Paths and files: trailing separators, splitting a path into directory,
// file name and extension, the regular-file test and file sizes.
//
// Both '\\' and '/' are directory separators; the one appended is '\\'.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace glh {

// Removes trailing spaces; then, when the text is not empty and does not end
// in '\\' or '/', appends `separator` ('\\' unless another is asked for; the
// profile configuration appends '/', which names directories on Linux).
// capacity is the size of the buffer, the terminator included. Returns false
// when text is null or the separator does not fit, or memory runs out for the
// string form (the spaces are removed all the same).
bool ensure_trailing_separator(char* text, std::size_t capacity, char separator = '\\');
bool ensure_trailing_separator(std::string& text, char separator = '\\');

// The directory part is everything up to and including the last '\\', '/' or
// ':' after the first character; the file part is the rest. A path whose only
// separator is its first character has an empty directory part. Either output
// may be null; a null path gives two empty parts.
void split_path(const char* path, std::string* file, std::string* directory);

// The extension is the text after the last '.' after the first character,
// the base the text before it. A name whose only '.' is its first character
// has an empty base and the rest as extension. A name without '.' (or a null
// one, taken as empty) has itself as base and default_extension (empty for
// null) as extension. Either output may be null.
void split_extension(const char* name, const char* default_extension, std::string* base, std::string* extension);

// True when the path is non-empty, accessible and names a regular file.
bool is_regular_file(const char* path);

// Size from the file-status query; when that fails, by opening the file and
// seeking to its end. 0 for a null, empty or unopenable path.
long file_size(const char* path);

// What tells one state of a file from another: device, inode, size and
// modification time. A file rewritten (or replaced) gets another identity.
struct file_identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modified_seconds = 0;
    long long modified_nanoseconds = 0;

    bool operator==(const file_identity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified_seconds == other.modified_seconds && modified_nanoseconds == other.modified_nanoseconds;
    }
    bool operator!=(const file_identity& other) const { return !(*this == other); }
};

// The identity of the file a path names now; none when it cannot be read.
std::optional<file_identity> file_identity_of(const char* path);

// Size from the 64-bit size query of the file system (no read access needed);
// when that fails (also for anything but a regular file), file_size.
double file_size_large(const char* path);

}  // namespace glh
