#include "filters/violation_filters.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace glh {

namespace {

struct rule_filter_node {
    std::int32_t number;
    std::string letter;  // one character
};

// The filters of the reader state. They live from the library load and are
// emptied only by release_filters (on reset); filters accumulate otherwise.
struct FilterState {
    std::set<std::int32_t> files;                                   // ascending, no duplicates
    std::vector<std::pair<std::int32_t, std::int32_t>> procedures;  // newest first
    std::vector<rule_filter_node> rules;                            // newest first
};

FilterState& filter_state() {
    static FilterState state;
    return state;
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads "%d %c": blanks, an optional sign and at least one digit, blanks,
// then one character. Numbers past the int range saturate.
bool read_rule_text(const char* text, std::int32_t& number, char& letter) {
    if (text == nullptr) return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = std::min<long long>(value * 10 + (*p - '0'), static_cast<long long>(INT32_MAX) + 1);
    }
    if (negative) value = -value;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return false;
    number = static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    letter = *p;
    return true;
}

}  // namespace

void add_file_filter(std::int32_t module_number) {
    try {
        filter_state().files.insert(module_number);
    } catch (const std::bad_alloc&) {
        // The filter stays as it was.
    }
}

bool add_procedure_filter_pair(std::int32_t module_number, std::int32_t procedure_number) {
    try {
        auto& procedures = filter_state().procedures;
        procedures.insert(procedures.begin(), {module_number, procedure_number});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool add_rule_filter_text(const char* rule) {
    std::int32_t number = 0;
    char letter = '\0';
    if (!read_rule_text(rule, number, letter)) return false;
    try {
        auto& rules = filter_state().rules;
        rules.insert(rules.begin(), rule_filter_node{number, std::string(1, letter)});
    } catch (const std::bad_alloc&) {
        // Nothing added; the text was still read.
    }
    return true;
}

bool violation_passes_filters(const violation_facts& violation) {
    const FilterState& state = filter_state();
    if (!state.procedures.empty()) {
        const std::pair<std::int32_t, std::int32_t> key{violation.module_number, violation.procedure_number};
        if (std::find(state.procedures.begin(), state.procedures.end(), key) == state.procedures.end()) return false;
    }
    if (!state.files.empty() && state.files.count(violation.module_number) == 0) return false;
    if (!state.rules.empty()) {
        // A zero letter forms an empty key, which no one-character node equals.
        if (violation.rule_letter == '\0') return false;
        const char key = upper(violation.rule_letter);
        const bool listed = std::any_of(state.rules.begin(), state.rules.end(), [&](const rule_filter_node& node) {
            return node.number == violation.rule_number && node.letter.size() == 1 && upper(node.letter[0]) == key;
        });
        if (!listed) return false;
    }
    return true;
}

void release_filters() {
    FilterState& state = filter_state();
    state.files.clear();
    state.procedures.clear();
    state.rules.clear();
}

}  // namespace glh
