// The violation tree of a set (or of one file) and its enumeration.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/rules_catalogue.h"
#include "filters/violation_filters.h"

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
    std::vector<violation_entry> violations;
};

using violation_tree = std::vector<violation_group>;

// Reads the violations of a named set: all files of the set's library.
// Fills the rule tables of the languages present. Locks the reader mutex.
violation_tree read_set_violation_tree(const char* glh_path, const char* set_name);

// Reads the violations of one file of the first set, with the rule tables
// already filled. Locks the reader mutex.
violation_tree read_file_violation_tree(const char* glh_path, const char* first_set_name,
                                        std::int32_t module_number, std::int32_t language_code);

// The enumeration position over a tree.
struct violation_enumeration {
    bool started = false;
    violation_tree tree;
    std::size_t group = 0;  // current group; tree.size() when none is left
    std::size_t entry = 0;  // next entry of the current group to test

    void release() {
        tree.clear();
        group = entry = 0;
    }
};

// Fills the record with the next violation that passes the filters.
int read_next_violation(violation_record* record);

}  // namespace glh
