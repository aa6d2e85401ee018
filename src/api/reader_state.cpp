/*
 * Keeps one process-wide ReaderState, created on first use, and loads or drops its set list
 * together with the first set's files and the file cursor. load_set_list does nothing while a list
 * is loaded, so release_set_list must come first to reload.
 */
#include "api/reader_state.h"

namespace glh {

ReaderState& reader_state() {
    static ReaderState state;
    return state;
}

void load_set_list(const char* glh_path) {
    ReaderState& state = reader_state();
    if (!state.set_list.empty()) return;
    const bool use_file_information = glh_set_exists(glh_path, 0) == 1;
    glh_set_names(glh_path, state.set_list, use_file_information);
    if (state.set_list.empty()) return;
    state.first_set_files.clear();
    glh_set_files(state.set_list.front().c_str(), glh_path, state.first_set_files, use_file_information);
    copy_bounded(state.first_set_name, state.set_list.front());
    // The cursor starts at file 0 only when the first set lists files; otherwise it stays empty.
    state.file_cursor = state.first_set_files.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void release_set_list() {
    ReaderState& state = reader_state();
    state.set_list.clear();
    state.first_set_files.clear();
    state.file_cursor.reset();
}

}  // namespace glh
