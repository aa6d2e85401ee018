// The violation filters (by module, by procedure, by rule, by class and by
// namespace) and the test that every violation must pass before it is
// handed out.
#pragma once

#include <cstdint>
#include <vector>

#include "util/list_kit.h"

namespace glh {
class ScopeModel;
struct class_scope;
struct namespace_scope;
}  // namespace glh

namespace glh {

// What the filter test reads of a violation.
struct violation_facts {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t line_number = 0;
    std::int32_t rule_number = 0;
    char rule_letter = '\0';
};

// The filters of one reader. They start empty, accumulate as filters are
// added and are emptied only by release.
class ViolationFilters {
public:
    // Adds a module number to the file filter; a repeated number changes
    // nothing. False when out of memory.
    bool add_file(std::int32_t module_number);

    // Adds a (module, procedure) pair to the procedure filter; false when out
    // of memory.
    bool add_procedure(std::int32_t module_number, std::int32_t procedure_number);

    // Reads a rule text as "%d %c" (number, optional blanks, the letter) and
    // adds it to the rule filter. False when the text does not read so.
    // `stored`, when given, tells whether the rule was added (a text that
    // reads but cannot be stored for want of memory still gives true).
    bool add_rule(const char* rule, bool* stored = nullptr);

    // Appends a class (or namespace) of the scope model to the class (or
    // namespace) filter; a scope selected twice is held twice. The model
    // must outlive the filters' next release.
    void add_class(const ScopeModel& model, const class_scope& scope);
    void add_namespace(const ScopeModel& model, const namespace_scope& scope);

    // True when the violation passes every filter that is not empty.
    bool passes(const violation_facts& violation) const;

    // Empties every filter.
    void release();

private:
    int_list files_;             // ascending, no duplicates
    int_pair_list procedures_;   // newest first
    string_int_list rules_;      // newest first; the text is the rule letter
    // In the order selected; the scopes belong to the model.
    std::vector<const class_scope*> classes_;
    std::vector<const namespace_scope*> namespaces_;
    const ScopeModel* scope_model_ = nullptr;
};

}  // namespace glh
