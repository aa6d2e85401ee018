// The exported entry points of the reader: thin translations to the reader
// state and its operations. Nothing raised inside crosses this boundary.
#include "api/reader_state.h"
#include "api/rules_catalogue.h"
#include "api/violations.h"
#include "filters/violation_filters.h"
#include "glhreader.h"
#include "util/text_utils.h"

using namespace glh;

namespace {

// Runs an entry point's body; any exception becomes the failure result.
template <class R, class Body>
R guarded(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

GLHREADER_API int init_glh_reading_for_file(const char* glh_path, const char* set_name) {
    return guarded(0, [&] {
        if (is_empty(glh_path) || set_name == nullptr) return 0;
        ReaderState& state = reader_state();
        copy_bounded(state.glh_path, glh_path);
        copy_bounded(state.current_set_name, set_name);

        glh_file_ptr file = glh_open_file(state.glh_path, "READ_ONLY");
        if (!file) return 0;
        glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
        const int result = repository ? 1 : -1;
        glh_close_repository(repository);
        glh_close_file(file);
        if (result == 1) load_set_list(state.glh_path);
        return result;
    });
}

GLHREADER_API unsigned char init_glh_reading_next_file(const char* glh_path, char* file_name) {
    return guarded<unsigned char>(0, [&]() -> unsigned char {
        ReaderState& state = reader_state();
        state.violations.started = false;
        if (state.set_list.empty() && !is_empty(glh_path)) load_set_list(glh_path);
        if (state.file_cursor && *state.file_cursor < state.first_set_files.size()) {
            // Copied: the call below may reload the list it points into.
            const std::string name = state.first_set_files[*state.file_cursor].file_name;
            init_glh_reading_for_file(glh_path, name.c_str());
            if (file_name != nullptr) copy_bounded(file_name, kShortTextBufferSize, name);
            if (state.file_cursor) {
                ++*state.file_cursor;
                if (*state.file_cursor >= state.first_set_files.size()) state.file_cursor.reset();
            }
            return 1;
        }
        release_set_list();
        return 0;
    });
}

GLHREADER_API int reset_glh_reading(void) {
    return guarded(1, [] {
        ReaderState& state = reader_state();
        state.glh_path[0] = '\0';
        state.current_set_name[0] = '\0';
        state.first_set_name[0] = '\0';
        state.violations.started = false;
        release_set_list();
        state.violations.release();
        release_filters();
        return 1;
    });
}

GLHREADER_API int read_rule(rule_record* record, char* language_name) {
    return guarded(0, [&] {
        if (record == nullptr || language_name == nullptr) return 0;
        return read_next_rule(record, language_name, reader_state().glh_path);
    });
}

GLHREADER_API int read_violation(violation_record* record) {
    return guarded(0, [&] { return read_next_violation(record); });
}

GLHREADER_API void set_file_filter(int module_number) {
    guarded(0, [&] {
        add_file_filter(module_number);
        return 0;
    });
}

GLHREADER_API unsigned char add_rule_filter(const char* rule) {
    return guarded<unsigned char>(0, [&]() -> unsigned char { return add_rule_filter_text(rule) ? 1 : 0; });
}

GLHREADER_API int add_procedure_filter(int module_number, int procedure_number) {
    return guarded(0, [&] { return add_procedure_filter_pair(module_number, procedure_number) ? 1 : 0; });
}

}  // extern "C"
