// The violation filters (by module, by procedure, by rule) and the test that
// every violation must pass before it is handed out.
#pragma once

#include <cstdint>

namespace glh {

// What the filter test reads of a violation.
struct violation_facts {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t line_number = 0;
    std::int32_t rule_number = 0;
    char rule_letter = '\0';
};

// Adds a module number to the file filter; a repeated number changes nothing.
void add_file_filter(std::int32_t module_number);

// Adds a (module, procedure) pair to the procedure filter; false when out of
// memory.
bool add_procedure_filter_pair(std::int32_t module_number, std::int32_t procedure_number);

// Reads a rule text as "%d %c" (number, optional blanks, the letter) and
// adds it to the rule filter. False when the text does not read so.
bool add_rule_filter_text(const char* rule);

// True when the violation passes every filter that is not empty.
bool violation_passes_filters(const violation_facts& violation);

// Empties every filter.
void release_filters();

}  // namespace glh
