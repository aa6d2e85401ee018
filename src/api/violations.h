// The violation tree of a set (or of one file) and its enumeration.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/output_buffers.h"
#include "api/rules_catalogue.h"
#include "filters/violation_filters.h"
#include "glh/file_sets.h"

struct violation_record;

namespace glh {

constexpr int kViolationEntryKind = 20;

struct violation_entry {
    std::int32_t line_number = 0;
    std::int32_t location = 0;
    std::int32_t rule_number = 0;
    char rule_letter = '\0';
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t include_index = 0;
    std::int32_t language_code = 0;
    std::int32_t default_level = 0;
    SharedText file_name;
    SharedText include_file_name;
    SharedText rule_text;
    SharedText extra_text;
    SharedText model_text;

    violation_facts facts() const {
        return violation_facts{module_number, procedure_number, line_number, rule_number, rule_letter};
    }
};

struct violation_group {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    SharedText file_name;
    SharedText procedure_name;  // the key of the group's "Functions" list
    std::vector<violation_entry> violations;
};

using violation_tree = std::vector<violation_group>;

// Reads the violations of a named set: all files of the set's library.
// Fills the catalogue's rule tables of the languages present. Locks the
// reader mutex.
violation_tree read_set_violation_tree(RuleCatalogue& rules, const char* glh_path, const char* set_name);

// Reads the violations of one file of the first set, with the catalogue's
// rule tables as they are (none is filled). Locks the reader mutex.
violation_tree read_file_violation_tree(RuleCatalogue& rules, const char* glh_path, const char* first_set_name,
                                        std::int32_t module_number, std::int32_t language_code);

// What an enumeration reads: the GLH file and the set being read (a set
// name, or the name of one file of the first set), and the first set.
struct violation_source {
    const char* glh_path;
    const char* set_name;
    const char* first_set_name;
    const std::vector<file_node>& first_set_files;
};

// What the record of a violation does not carry: where the violation
// stands in its module, its language, and the name of its procedure.
struct violation_place {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t line_number = 0;
    std::int32_t language_code = 0;
    SharedText procedure_name;
};

// The violation enumeration of one reader: the tree read for the current
// set, the position in it, and the texts behind the last violation_record
// handed out.
class ViolationEnumeration {
public:
    // The next read_next reads the tree afresh.
    void restart() { started_ = false; }

    // Releases the tree and clears the position.
    void release() {
        tree_.clear();
        group_ = entry_ = 0;
    }

    // Fills the record with the next violation that passes the filters. The
    // first call after a restart (or ever) reads the tree of the source.
    int read_next(violation_record* record, const violation_source& source, const ViolationFilters& filters,
                  RuleCatalogue& rules);

    // The place of the violation last handed out by read_next; all zero and
    // empty when the last call found none.
    const violation_place& last_place() const { return place_; }

private:
    // The texts behind the last violation_record handed out.
    struct RecordBuffers {
        char rule_identifier[kTextBufferSize] = {};
        char extra_text[kTextBufferSize] = {};
        char rule_text[kTextBufferSize] = {};
        char file_name[kShortTextBufferSize] = {};
        char location[kTextBufferSize] = {};
        char model_text[kTextBufferSize] = {};
    };

    void fill_record(violation_record* record, const violation_group& group, const violation_entry& v,
                     const char* current_set_name);

    bool started_ = false;
    violation_tree tree_;
    std::size_t group_ = 0;  // current group; tree_.size() when none is left
    std::size_t entry_ = 0;  // next entry of the current group to test
    RecordBuffers buffers_;
    violation_place place_;
};

}  // namespace glh
