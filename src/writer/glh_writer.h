// The GLH writer: turns a description (glh_description.h) into a GLH file
// laid out as the repository library reads it. Used by `glh build`, by the
// test fixtures and by the benchmarks.
//
// The writer creates the file with library-version bounds latest/latest and
// goes through the HDF access layer like every other HDF5 user. Closing the
// file it wrote restarts HDF5 when no other file is open (see HDFFclose), so
// a caller must not hold HDF5 ids of its own across a write unless it keeps
// a file open.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "writer/glh_description.h"

namespace glh {

// Writes the file, replacing any file at `path`. Checks the whole
// description before creating anything. On failure returns false, sets
// *error (when given) to a message naming the part of the description at
// fault, and leaves no file behind. Never throws.
bool write_glh_file(const GlhFileSpec& description, const std::string& path, std::string* error);

// Parses a JSON description (parse_glh_description) and writes it.
bool write_glh_file(const nlohmann::json& description, const std::string& path, std::string* error);

// The text an entry's records carry and the length of its key within it:
// key "=" value, the key alone, or the value alone (an empty key counts as
// no key).
struct EntryText {
    std::string text;
    std::size_t key_length = 0;
};
EntryText entry_text(const EntrySpec& entry);

// Number of records the writer writes for an entry.
std::size_t entry_record_count(const EntrySpec& entry);

}  // namespace glh
