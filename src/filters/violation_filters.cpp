#include "filters/violation_filters.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "util/list_kit.h"
#include "util/text_utils.h"

namespace glh {

namespace {

// The filters of the reader state. They live from the library load and are
// emptied only by release_filters (on reset); filters accumulate otherwise.
struct FilterState {
    int_list files;             // ascending, no duplicates
    int_pair_list procedures;   // newest first
    string_int_list rules;      // newest first; the text is the rule letter
};

FilterState& filter_state() {
    static FilterState state;
    return state;
}

// Reads "%d %c": blanks, an optional sign and at least one digit, blanks,
// then one character. Numbers past the int range saturate.
bool read_rule_text(const char* text, std::int32_t& number, char& letter) {
    if (text == nullptr) return false;
    std::size_t end = 0;
    const std::optional<std::int32_t> value = read_decimal(text, &end);
    if (!value) return false;
    const char* p = text + end;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return false;
    number = *value;
    letter = *p;
    return true;
}

}  // namespace

void add_file_filter(std::int32_t module_number) { filter_state().files.insert(module_number, true); }

bool add_procedure_filter_pair(std::int32_t module_number, std::int32_t procedure_number) {
    return filter_state().procedures.add(module_number, procedure_number, true);
}

bool add_rule_filter_text(const char* rule) {
    std::int32_t number = 0;
    char letter = '\0';
    if (!read_rule_text(rule, number, letter)) return false;
    // A node that cannot be allocated is not added; the text was still read.
    const char text[2] = {letter, '\0'};
    filter_state().rules.add(number, text, true);
    return true;
}

bool violation_passes_filters(const violation_facts& violation) {
    const FilterState& state = filter_state();
    if (!state.procedures.empty() &&
        !state.procedures.contains(violation.module_number, violation.procedure_number)) {
        return false;
    }
    if (!state.files.empty() && state.files.find(violation.module_number) == nullptr) return false;
    if (!state.rules.empty()) {
        // A zero letter forms an empty key, which no one-character text equals.
        const char key[2] = {violation.rule_letter, '\0'};
        if (state.rules.find(violation.rule_number, key, false) == nullptr) return false;
    }
    return true;
}

void release_filters() {
    FilterState& state = filter_state();
    state.files.release();
    state.procedures.release();
    state.rules.release();
}

}  // namespace glh
