// Readers by handle (glh_reader.h): each handle owns a reader of its own,
// whose session keeps the GLH file open until the handle is closed. The
// functions translate between the C structs and the reader; nothing raised
// inside crosses this boundary, and every failure leaves its status and
// reason for the calling thread.
#include "glh_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

#include "api/models.h"
#include "api/reader.h"
#include "api/rules_catalogue.h"
#include "config/language_names.h"
#include "glh/file_sets.h"
#include "glhreader.h"
#include "util/text_utils.h"

#ifndef GLH_LIBRARY_VERSION
// Used when the build defines no version; glh_version hands this text out as is.
#define GLH_LIBRARY_VERSION "unknown"
#endif

namespace {

// One rule of the reader's catalogue snapshot, with its texts owned.
struct OwnedRule {
    // The texts are owned strings, so the pointers glh_rule_at hands out stay valid while the
    // handle's rules are unchanged; they are read once and kept until the handle is closed.
    std::int32_t number = 0;
    char letter = '\0';
    std::int32_t language_code = 0;
    std::string text;
    std::string extra_text;
    std::string model_text;
    std::int32_t default_level = 0;
};

// thread_local: each thread sees the status and reason of its own last call, not another thread's.
thread_local glh_status last_code = GLH_OK;
thread_local std::string last_reason;

glh_status succeeded() {
    last_code = GLH_OK;
    last_reason.clear();
    return GLH_OK;
}

// Returns the code it stores, so a call site can end with return failed(...).
glh_status failed(glh_status code, std::string reason) {
    last_code = code;
    last_reason = std::move(reason);
    return code;
}

glh_status status_of(glh::Status status) {
    // Any internal status not listed here maps to GLH_ERROR_INTERNAL.
    switch (status) {
        case glh::Status::ok:
            return GLH_OK;
        case glh::Status::not_found:
            return GLH_ERROR_NOT_FOUND;
        case glh::Status::not_glh_file:
            return GLH_ERROR_NOT_GLH;
        case glh::Status::damaged:
            return GLH_ERROR_DAMAGED;
        case glh::Status::no_memory:
            return GLH_ERROR_NO_MEMORY;
        default:
            return GLH_ERROR_INTERNAL;
    }
}

// Runs a function's body: exceptions become statuses.
template <class Body>
glh_status guarded(Body&& body) noexcept {
    // The body's own status stands; a body normally sets last_code itself through succeeded or
    // failed.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failed(GLH_ERROR_NO_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return failed(GLH_ERROR_INTERNAL, e.what());
    } catch (...) {
        return failed(GLH_ERROR_INTERNAL, "unexpected failure");
    }
}

// Never null, so the result can go straight into the const char* fields of the C structs.
const char* language_name(int code) {
    const char* name = glh::language_display_name(code);
    return name != nullptr ? name : "";
}

}  // namespace

// The opaque handle: one reader with its session, plus the texts already handed out, so that
// pointers given to the caller keep pointing at owned storage.
struct glh_reader {
    glh::Reader reader;
    std::string path;
    // What was handed out, kept until the handle is closed (model at
    // analysis and level descriptions: until the next select).
    glh::ModelNames models;
    // Flags are kept apart from the data because an empty list or name is a valid result; without
    // them an empty answer would be read again on every call.
    bool models_read = false;
    std::string model_at_analysis;
    bool model_at_analysis_read = false;
    // Kept in level order. Each glh_level_descriptions call assigns new strings here, so pointers
    // from an earlier call are not to be relied on after it.
    std::array<std::string, 4> descriptions;
    std::vector<OwnedRule> rules;
    bool rules_read = false;
    // Reused by every glh_next_violation. The text pointers copied into glh_violation point into
    // it and last until the next read, restart or reset.
    glh::ViolationView view;

    // The first failure the reader noted since the last check, as the
    // call's status; GLH_OK when none.
    glh_status check() {
        if (!reader.read_failures().failed()) return succeeded();
        // Only the first failure is reported. Clearing afterward means the next check reports only
        // failures that happen after this one.
        const glh::Error error = reader.read_failures().first();
        reader.clear_read_failures();
        return failed(status_of(error.status), "cannot read " + path + ": " + error.reason);
    }

    // A set of the file or a file of its first set named so (any case), as
    // stored; none when there is none.
    const std::string* stored_name(const char* name) const {
        // Sets are searched before the first set's files, so a set wins over a file of the same
        // name.
        for (const std::string& set : reader.set_list()) {
            if (glh::compare_text(set.c_str(), name, false) == 0) return &set;
        }
        for (const glh::file_node& file : reader.first_set_files()) {
            if (glh::compare_text(file.file_name.c_str(), name, false) == 0) return &file.file_name;
        }
        return nullptr;
    }

    glh_status select(const char* name) {
        const std::string* stored = stored_name(name);
        if (stored == nullptr) {
            return failed(GLH_ERROR_NOT_FOUND, "no set or file \"" + std::string(name) + "\" in " + path);
        }
        // Copied: the start may reload the lists the name is in.
        const std::string chosen = *stored;
        // Its result is not looked at; whatever failed reaches the caller through check below.
        reader.init_for_file(path.c_str(), chosen.c_str());
        // Without this, the next glh_next_violation would continue the previous selection's
        // enumeration.
        reader.restart_violations();
        // The model at analysis depends on the set, so it is read again on next use; the model
        // name list is per file and stays.
        model_at_analysis_read = false;
        return check();
    }
};

namespace {

// Ends a call with GLH_ERROR_ARGUMENT unless the condition holds.
#define GLH_REQUIRE(condition, what) \
    if (!(condition)) return failed(GLH_ERROR_ARGUMENT, what)

// The rule catalogue of every language present, read once per reader.
glh_status read_rules(glh_reader& r) {
    // Once loaded, later selects do not reread the rules; the list covers the languages of the
    // whole file, not only the selected set.
    if (r.rules_read) return succeeded();
    std::vector<int> codes;
    glh::ReadFailures failures;
    // The failure of reading the codes is noted but does not stop the read; the fallback below may
    // still supply codes.
    failures.note(glh::glh_set_language_codes(codes, r.reader.session()));
    // When the file yields no language codes, the first set's files supply them instead.
    if (codes.empty()) {
        for (const glh::file_node& file : r.reader.first_set_files()) codes.push_back(file.language_code);
    }
    // Sorting and removing duplicates reads each language once, in ascending code order; for
    // example, codes 3, 1, 3 become 1, 3, so the rules come grouped by code.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::vector<OwnedRule> rules;
    for (int code : codes) {
        // A fresh catalogue for each code, separate from the reader's own. Each entry is copied
        // out before the catalogue, which owns the table, is destroyed at the end of the
        // iteration.
        glh::RuleCatalogue catalogue;
        const glh::rule_table* table = catalogue.read_table(r.reader.session(), code, &failures);
        // A missing table is skipped; if the read failed, the failure is already noted in
        // failures.
        if (table == nullptr) continue;
        for (int i = 0; i < glh::kRuleEntriesRead; ++i) {
            const glh::rule_entry& entry = (*table)[i];
            if (!entry.present()) continue;
            rules.push_back(OwnedRule{entry.number, entry.letter, code, std::string(glh::text_of(entry.text)),
                                      std::string(glh::text_of(entry.extra_text)),
                                      std::string(glh::text_of(entry.model_text)), entry.default_level});
        }
    }
    // Any noted failure discards every rule read in this call. rules_read stays false, so the next
    // call tries the whole read again.
    if (failures.failed()) {
        return failed(status_of(failures.first().status), "cannot read " + r.path + ": " + failures.first().reason);
    }
    r.rules = std::move(rules);
    r.rules_read = true;
    return succeeded();
}

// A violation as the level and membership tests read it.
violation_record as_record(const glh_violation& v) {
    // Only model_text (null becomes empty) and default_level carry data; the other fields are
    // empty or 0.
    violation_record record{"", "", "", "", "", v.model_text != nullptr ? v.model_text : "", v.default_level, 0};
    return record;
}

// Fields of a struct the caller sized: written only when they lie within
// its size.
#define GLH_FITS(object, member) \
    ((object)->size >= offsetof(std::remove_pointer_t<decltype(object)>, member) + sizeof((object)->member))

// A class or namespace filter: GLH_ERROR_NOT_FOUND when the file holds no
// scope of that name.
glh_status scope_filter(glh_reader* reader, const char* qualified_name, const char* kind,
                        int (glh::Reader::*select)(const char*)) {
    GLH_REQUIRE(reader != nullptr && qualified_name != nullptr, std::string("no reader or ") + kind + " given");
    // Calls set_class_filter or set_namespace_filter through the member pointer, so both filters
    // share this checking.
    const int found = (reader->reader.*select)(qualified_name);
    // A read failure is reported before, and instead of, a not-found answer.
    if (const glh_status status = reader->check(); status != GLH_OK) return status;
    // A nonzero result from the selection means no such scope; 1 is also what the plain entry
    // points give on failure.
    if (found != 0) {
        return failed(GLH_ERROR_NOT_FOUND,
                      std::string("no ") + kind + " \"" + qualified_name + "\" in " + reader->path);
    }
    return succeeded();
}

// The model a level or membership question is asked in: the one named, else
// the model at analysis; the violation checked for what the question reads.
glh_status model_of_question(glh_reader* reader, const char* model, const glh_violation* violation,
                             const char** name) {
    GLH_REQUIRE(reader != nullptr && violation != nullptr, "no reader or violation given");
    // The caller's struct must reach through default_level, the last field the question reads.
    GLH_REQUIRE(violation->size >= offsetof(glh_violation, default_level) + sizeof(violation->default_level),
                "the violation's size is too small");
    *name = model;
    // A null model is resolved to the handle's model at analysis; the name then points into the
    // handle's cached string.
    if (model == nullptr) return glh_model_at_analysis(reader, name);
    return succeeded();
}

}  // namespace

extern "C" {

GLH_API const char* glh_version(void) { return GLH_LIBRARY_VERSION; }

GLH_API glh_status glh_last_error_code(void) { return last_code; }

// The text lives in this thread's last_reason and is valid until this thread's next call that sets
// or clears it.
GLH_API const char* glh_last_error(void) { return last_reason.c_str(); }

GLH_API glh_status glh_open(const char* path, const char* set, glh_reader** reader) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no place for the reader given");
        *reader = nullptr;
        GLH_REQUIRE(path != nullptr && *path != '\0', "no GLH file given");
        // Held in a unique_ptr so that every early return below deletes the partly built handle;
        // *reader stays null in that case.
        auto r = std::make_unique<glh_reader>();
        r->path = path;
        // A null set starts with an empty name; the set is then chosen below.
        const int started = r->reader.init_for_file(path, set != nullptr ? set : "");
        // 0 means the file was not opened. A noted failure gives the precise status; otherwise the
        // answer is a generic not found.
        if (started == 0) {
            const auto& failures = r->reader.read_failures();
            if (failures.failed()) {
                return failed(status_of(failures.first().status), failures.first().reason);
            }
            return failed(GLH_ERROR_NOT_FOUND, "cannot open file " + std::string(path));
        }
        // A negative start means the file opened but holds no analysis results.
        if (started < 0) return failed(GLH_ERROR_NOT_GLH, std::string(path) + ": no analysis results in this GLH file");
        if (const glh_status status = r->check(); status != GLH_OK) return status;
        // A named set must exist. Without one, the first listed set is selected; with no sets at
        // all, the start's own choice stands.
        if (set != nullptr) {
            if (const glh_status status = r->select(set); status != GLH_OK) return status;
        } else if (!r->reader.set_list().empty()) {
            if (const glh_status status = r->select(r->reader.set_list().front().c_str()); status != GLH_OK) {
                return status;
            }
        }
        *reader = r.release();
        return succeeded();
    });
}

GLH_API void glh_close(glh_reader* reader) {
    guarded([&] {
        // Deleting null does nothing. Deleting a handle destroys its reader and, with it, the
        // session that kept the GLH file open.
        delete reader;
        return GLH_OK;
    });
}

GLH_API glh_status glh_select(glh_reader* reader, const char* set_or_file) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no reader given");
        GLH_REQUIRE(set_or_file != nullptr, "no set or file given");
        return reader->select(set_or_file);
    });
}

GLH_API glh_status glh_set_count(glh_reader* reader, size_t* count) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && count != nullptr, "no reader or count given");
        *count = reader->reader.set_list().size();
        return succeeded();
    });
}

GLH_API glh_status glh_set_name(glh_reader* reader, size_t index, const char** name) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && name != nullptr, "no reader or name given");
        // The pointer is into the reader's set list and lasts while that list is unchanged.
        GLH_REQUIRE(index < reader->reader.set_list().size(), "no set at that index");
        *name = reader->reader.set_list()[index].c_str();
        return succeeded();
    });
}

GLH_API glh_status glh_file_count(glh_reader* reader, size_t* count) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && count != nullptr, "no reader or count given");
        *count = reader->reader.first_set_files().size();
        return succeeded();
    });
}

GLH_API glh_status glh_file_at(glh_reader* reader, size_t index, glh_file_info* file) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && file != nullptr, "no reader or file given");
        // The name pointer in the result points into the reader's first-set file list.
        GLH_REQUIRE(index < reader->reader.first_set_files().size(), "no file at that index");
        const glh::file_node& node = reader->reader.first_set_files()[index];
        *file = glh_file_info{node.file_name.c_str(), node.module_number, node.language_code,
                              language_name(node.language_code)};
        return succeeded();
    });
}

GLH_API glh_status glh_model_count(glh_reader* reader, size_t* count) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && count != nullptr, "no reader or count given");
        // check runs before storing, so a failed read leaves models_read false and is retried on
        // the next call.
        if (!reader->models_read) {
            glh::ModelNames names = reader->reader.model_names();
            if (const glh_status status = reader->check(); status != GLH_OK) return status;
            reader->models = std::move(names);
            reader->models_read = true;
        }
        *count = reader->models.size();
        return succeeded();
    });
}

GLH_API glh_status glh_model_name(glh_reader* reader, size_t index, const char** name) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(name != nullptr, "no name given");
        size_t count = 0;
        // Also checks reader for null and loads the names on first use.
        if (const glh_status status = glh_model_count(reader, &count); status != GLH_OK) return status;
        GLH_REQUIRE(index < count, "no model at that index");
        *name = reader->models.c_str(index);
        return succeeded();
    });
}

GLH_API glh_status glh_model_at_analysis(glh_reader* reader, const char** model) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && model != nullptr, "no reader or model given");
        // Cached until the next select clears the flag.
        if (!reader->model_at_analysis_read) {
            std::string name = reader->reader.analysis_model_name();
            if (const glh_status status = reader->check(); status != GLH_OK) return status;
            reader->model_at_analysis = std::move(name);
            reader->model_at_analysis_read = true;
        }
        *model = reader->model_at_analysis.c_str();
        return succeeded();
    });
}

GLH_API glh_status glh_level_descriptions(glh_reader* reader, const char* model, const char* descriptions[4]) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && descriptions != nullptr, "no reader or descriptions given");
        // A null model means the model at analysis.
        const std::array<std::string, 4> slots = reader->reader.level_descriptions(model);
        if (const glh_status status = reader->check(); status != GLH_OK) return status;
        // Slots M, C, I, O; levels 1 M, 2 O, 3 I, 4 C.
        reader->descriptions = {slots[0], slots[3], slots[2], slots[1]};
        // The pointers refer to the strings just stored in the handle.
        for (std::size_t i = 0; i < 4; ++i) descriptions[i] = reader->descriptions[i].c_str();
        return succeeded();
    });
}

GLH_API glh_status glh_rule_count(glh_reader* reader, size_t* count) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && count != nullptr, "no reader or count given");
        if (const glh_status status = read_rules(*reader); status != GLH_OK) return status;
        *count = reader->rules.size();
        return succeeded();
    });
}

GLH_API glh_status glh_rule_at(glh_reader* reader, size_t index, glh_rule* rule) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && rule != nullptr, "no reader or rule given");
        // size must at least cover itself; fields beyond the stated size are never written.
        GLH_REQUIRE(rule->size >= sizeof(rule->size), "the rule's size is not set");
        if (const glh_status status = read_rules(*reader); status != GLH_OK) return status;
        GLH_REQUIRE(index < reader->rules.size(), "no rule at that index");
        const OwnedRule& owned = reader->rules[index];
        // A caller whose struct is smaller gets only the leading fields that fit; for example, a
        // struct that ends after letter leaves the rest untouched.
        if (GLH_FITS(rule, number)) rule->number = owned.number;
        if (GLH_FITS(rule, letter)) rule->letter = owned.letter;
        if (GLH_FITS(rule, language_code)) rule->language_code = owned.language_code;
        if (GLH_FITS(rule, language)) rule->language = language_name(owned.language_code);
        if (GLH_FITS(rule, text)) rule->text = owned.text.c_str();
        if (GLH_FITS(rule, extra_text)) rule->extra_text = owned.extra_text.c_str();
        if (GLH_FITS(rule, model_text)) rule->model_text = owned.model_text.c_str();
        if (GLH_FITS(rule, default_level)) rule->default_level = owned.default_level;
        return succeeded();
    });
}

GLH_API glh_status glh_filter_file(glh_reader* reader, int32_t module_number) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no reader given");
        // False only when the filter could not be stored for lack of memory.
        if (!reader->reader.set_file_filter(module_number)) {
            return failed(GLH_ERROR_NO_MEMORY, "the file filter could not be added");
        }
        return succeeded();
    });
}

GLH_API glh_status glh_filter_procedure(glh_reader* reader, int32_t module_number, int32_t procedure_number) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no reader given");
        // Any result but 1 is reported as a lack of memory.
        if (reader->reader.add_procedure_filter(module_number, procedure_number) != 1) {
            return failed(GLH_ERROR_NO_MEMORY, "the procedure filter could not be added");
        }
        return succeeded();
    });
}

GLH_API glh_status glh_filter_rule(glh_reader* reader, int32_t number, char letter) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no reader given");
        GLH_REQUIRE(letter != '\0', "no rule letter given");
        // Turns the number and letter into the text the rule filter parses; for example, 12 and
        // 'a' give "12 a".
        const std::string rule = std::to_string(number) + " " + letter;
        bool stored = false;
        if (reader->reader.add_rule_filter(rule.c_str(), &stored) != 1) {
            return failed(GLH_ERROR_ARGUMENT, "not a rule: \"" + rule + "\"");
        }
        // The text read as a rule, yet the filter was not kept.
        if (!stored) return failed(GLH_ERROR_NO_MEMORY, "the rule filter could not be added");
        return succeeded();
    });
}

GLH_API glh_status glh_filter_class(glh_reader* reader, const char* qualified_name) {
    return guarded([&] { return scope_filter(reader, qualified_name, "class", &glh::Reader::set_class_filter); });
}

GLH_API glh_status glh_filter_namespace(glh_reader* reader, const char* qualified_name) {
    return guarded(
        [&] { return scope_filter(reader, qualified_name, "namespace", &glh::Reader::set_namespace_filter); });
}

GLH_API glh_status glh_clear_filters(glh_reader* reader) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no reader given");
        reader->reader.clear_filters();
        return succeeded();
    });
}

GLH_API glh_status glh_next_violation(glh_reader* reader, glh_violation* violation) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr && violation != nullptr, "no reader or violation given");
        // The size field must be set, just as for glh_rule_at.
        GLH_REQUIRE(violation->size >= sizeof(size_t), "the violation's size is not set");
        glh::ViolationView& v = reader->view;
        const int found = reader->reader.read_violation_view(v);
        // A read failure is reported as an error rather than as the end of the violations.
        if (const glh_status status = reader->check(); status != GLH_OK) return status;
        // GLH_DONE is returned without succeeded(), so this thread's last error code and reason
        // keep their previous values.
        if (found != 1) return GLH_DONE;
        // Each field is written only when it fits within the caller's stated size; the text
        // pointers point into the handle's view.
        if (GLH_FITS(violation, rule_number)) violation->rule_number = v.rule_number;
        if (GLH_FITS(violation, rule_letter)) violation->rule_letter = v.rule_letter;
        if (GLH_FITS(violation, language_code)) violation->language_code = v.language_code;
        if (GLH_FITS(violation, language)) violation->language = language_name(v.language_code);
        if (GLH_FITS(violation, rule_text)) violation->rule_text = v.rule_text.data();
        if (GLH_FITS(violation, extra_text)) violation->extra_text = v.extra_text.data();
        if (GLH_FITS(violation, model_text)) violation->model_text = v.model_text.data();
        if (GLH_FITS(violation, default_level)) violation->default_level = v.default_level;
        if (GLH_FITS(violation, module_number)) violation->module_number = v.module_number;
        if (GLH_FITS(violation, procedure_number)) violation->procedure_number = v.procedure_number;
        if (GLH_FITS(violation, procedure_name)) violation->procedure_name = v.procedure_name.data();
        if (GLH_FITS(violation, line)) violation->line = v.line_number;
        if (GLH_FITS(violation, location)) violation->location = v.location;
        if (GLH_FITS(violation, include_index)) violation->include_index = v.include_index;
        if (GLH_FITS(violation, file_name)) violation->file_name = v.file_name.data();
        return GLH_OK;
    });
}

GLH_API glh_status glh_restart(glh_reader* reader) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(reader != nullptr, "no reader given");
        // The next glh_next_violation starts again at the first violation of the selection.
        reader->reader.restart_violations();
        return succeeded();
    });
}

GLH_API glh_status glh_violation_level(glh_reader* reader, const char* model, const glh_violation* violation,
                                       int* level) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(level != nullptr, "no level given");
        const char* name = nullptr;
        if (const glh_status status = model_of_question(reader, model, violation, &name); status != GLH_OK) return status;
        // Only the model text and default level from the caller's violation take part in the
        // question.
        const violation_record record = as_record(*violation);
        *level = glh::violation_level(name, &record);
        return succeeded();
    });
}

GLH_API glh_status glh_violation_in_model(glh_reader* reader, const char* model, const glh_violation* violation,
                                          int* in_model) {
    return guarded([&]() -> glh_status {
        GLH_REQUIRE(in_model != nullptr, "no answer given");
        const char* name = nullptr;
        if (const glh_status status = model_of_question(reader, model, violation, &name); status != GLH_OK) return status;
        const violation_record record = as_record(*violation);
        *in_model = glh::violation_in_model(name, &record) ? 1 : 0;
        return succeeded();
    });
}

}  // extern "C"
