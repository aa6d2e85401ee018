// The exported entry points of the reader: thin translations to the
// operations of the process-wide reader. Nothing raised inside crosses this
// boundary.
#include "api/reader.h"
#include "glhreader.h"

using glh::process_reader;

namespace glh {

// A function-local static, built on the first call from any entry point and kept until the process
// ends. Filters, cursors and the set being read therefore carry over from one entry point call to
// the next.
Reader& process_reader() {
    static Reader reader;
    return reader;
}

}  // namespace glh

namespace {

// Runs an entry point's body; any exception becomes the failure result.
// The GLH file is open only during a call: one open serves all the reads of
// the call, and between calls the file is free for others to replace or
// write.
template <class R, class Body>
R guarded(R failure, Body&& body) noexcept {
    // Starts as the failure value, so a body that throws before returning leaves that value in
    // place.
    R result = failure;
    try {
        result = body();
    } catch (...) {
        // Every exception of any type ends here. The function is noexcept, so nothing may leave it
        // toward the C caller.
        result = failure;
    }
    // Runs after success and failure alike, closing the GLH file so that it is free between calls;
    // the next call's first read opens it again.
    process_reader().release_file();
    return result;
}

}  // namespace

extern "C" {

GLHREADER_API int init_glh_reading_for_file(const char* glh_path, const char* set_name) {
    // A thrown start gives 0, the same value the handle layer reads as a file that could not be
    // opened.
    return guarded(0, [&] { return process_reader().init_for_file(glh_path, set_name); });
}

GLHREADER_API unsigned char init_glh_reading_next_file(const char* glh_path, char* file_name) {
    return guarded<unsigned char>(0, [&] { return process_reader().init_next_file(glh_path, file_name); });
}

GLHREADER_API int reset_glh_reading(void) {
    // The failure result differs by entry point: 1 here, for the class and namespace filters and
    // for the level questions, and 0 for the others.
    return guarded(1, [] { return process_reader().reset(); });
}

GLHREADER_API int read_rule(rule_record* record, char* language_name) {
    return guarded(0, [&] { return process_reader().read_rule(record, language_name); });
}

GLHREADER_API int read_violation(violation_record* record) {
    return guarded(0, [&] { return process_reader().read_violation(record); });
}

GLHREADER_API void set_file_filter(int module_number) {
    // The bool from set_file_filter is dropped; the lambda returns 0 only so that guarded has a
    // result type.
    guarded(0, [&] {
        process_reader().set_file_filter(module_number);
        return 0;
    });
}

GLHREADER_API unsigned char add_rule_filter(const char* rule) {
    // stored is left at its default, so this reports only whether the text reads as a rule.
    return guarded<unsigned char>(0, [&] { return process_reader().add_rule_filter(rule); });
}

GLHREADER_API int add_procedure_filter(int module_number, int procedure_number) {
    return guarded(0, [&] { return process_reader().add_procedure_filter(module_number, procedure_number); });
}

GLHREADER_API int set_class_filter(const char* class_name) {
    return guarded(1, [&] { return process_reader().set_class_filter(class_name); });
}

GLHREADER_API int set_namespace_filter(const char* namespace_name) {
    return guarded(1, [&] { return process_reader().set_namespace_filter(namespace_name); });
}

GLHREADER_API int read_first_model(char* model_name) {
    return guarded(0, [&] { return process_reader().read_first_model(model_name); });
}

GLHREADER_API int read_next_model(char* model_name) {
    return guarded(0, [&] { return process_reader().read_next_model(model_name); });
}

GLHREADER_API void get_model_at_analysis(char* model_name) {
    // As with the other void entry points, 0 is a placeholder result that guarded returns and the
    // caller never sees.
    guarded(0, [&] {
        process_reader().get_model_at_analysis(model_name);
        return 0;
    });
}

GLHREADER_API void get_level_descriptions_for_model(const char* model_name, char* descriptions) {
    guarded(0, [&] {
        process_reader().get_level_descriptions_for_model(model_name, descriptions);
        return 0;
    });
}

GLHREADER_API void get_level_descriptions_for_analysis_model(char* descriptions) {
    guarded(0, [&] {
        process_reader().get_level_descriptions_for_analysis_model(descriptions);
        return 0;
    });
}

GLHREADER_API int get_violation_level_for_model(const char* model_name, const violation_record* violation) {
    return guarded(1, [&] { return process_reader().get_violation_level_for_model(model_name, violation); });
}

GLHREADER_API int get_violation_level_for_analysis_model(const char* ignored, const violation_record* violation) {
    return guarded(1, [&] { return process_reader().get_violation_level_for_analysis_model(ignored, violation); });
}

GLHREADER_API unsigned char is_violation_in_model(const char* model_name, const violation_record* violation) {
    return guarded<unsigned char>(0, [&] { return process_reader().is_violation_in_model(model_name, violation); });
}

GLHREADER_API unsigned char is_violation_in_analysis_model(const violation_record* violation) {
    return guarded<unsigned char>(0, [&] { return process_reader().is_violation_in_analysis_model(violation); });
}

}  // extern "C"
