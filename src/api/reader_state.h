// The process-wide reader state behind the exported entry points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/output_buffers.h"
#include "api/violations.h"
#include "glh/file_sets.h"

namespace glh {

struct ReaderState {
    char glh_path[kShortTextBufferSize] = {};
    // The set being read: a set name, or the path of one file of the first set.
    char current_set_name[kShortTextBufferSize] = {};
    char first_set_name[kShortTextBufferSize] = {};
    // Set names of the GLH file; empty while not loaded.
    std::vector<std::string> set_list;
    std::vector<file_node> first_set_files;
    // Next file handed out by init_glh_reading_next_file.
    std::optional<std::size_t> file_cursor;
    violation_enumeration violations;
};

// Empty when the library is loaded; emptied by reset_glh_reading (the rule
// walk and the rule tables live elsewhere and survive it). Lives for the
// process.
ReaderState& reader_state();

// Loads the set list and the first set's files when no set list is loaded.
void load_set_list(const char* glh_path);

// Releases the set list and the first set's files, and clears the cursor.
void release_set_list();

}  // namespace glh
