#include "filters/violation_filters.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "filters/scope_model.h"
#include "util/text_utils.h"

namespace glh {

namespace {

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

// An empty sequence of scopes does not filter; otherwise the scopes are
// tried in the order selected until one accepts.
template <class Scope, class Accepts>
bool any_accepts(const std::vector<const Scope*>& scopes, Accepts&& accepts) {
    if (scopes.empty()) return true;
    return std::any_of(scopes.begin(), scopes.end(), [&](const Scope* scope) { return accepts(*scope); });
}

}  // namespace

bool ViolationFilters::add_file(std::int32_t module_number) { return files_.insert(module_number, true); }

bool ViolationFilters::add_procedure(std::int32_t module_number, std::int32_t procedure_number) {
    return procedures_.add(module_number, procedure_number, true);
}

bool ViolationFilters::add_rule(const char* rule, bool* stored) {
    if (stored != nullptr) *stored = false;
    std::int32_t number = 0;
    char letter = '\0';
    if (!read_rule_text(rule, number, letter)) return false;
    // A node that cannot be allocated is not added; the text was still read.
    const char text[2] = {letter, '\0'};
    const bool added = rules_.add(number, text, true) != nullptr;
    if (stored != nullptr) *stored = added;
    return true;
}

void ViolationFilters::add_class(const ScopeModel& model, const class_scope& scope) {
    scope_model_ = &model;
    classes_.push_back(&scope);
}

void ViolationFilters::add_namespace(const ScopeModel& model, const namespace_scope& scope) {
    scope_model_ = &model;
    namespaces_.push_back(&scope);
}

bool ViolationFilters::passes(const violation_facts& violation) const {
    if (!procedures_.empty() && !procedures_.contains(violation.module_number, violation.procedure_number)) {
        return false;
    }
    if (!files_.empty() && files_.find(violation.module_number) == nullptr) return false;
    const scope_question question{violation.module_number, violation.procedure_number, violation.line_number};
    if (!any_accepts(classes_, [&](const class_scope& s) { return scope_model_->class_accepts(s, question); })) {
        return false;
    }
    if (!any_accepts(namespaces_,
                     [&](const namespace_scope& s) { return scope_model_->namespace_accepts(s, question); })) {
        return false;
    }
    if (!rules_.empty()) {
        // A zero letter forms an empty key, which no one-character text equals.
        const char key[2] = {violation.rule_letter, '\0'};
        if (rules_.find(violation.rule_number, key, false) == nullptr) return false;
    }
    return true;
}

void ViolationFilters::release() {
    files_.release();
    procedures_.release();
    rules_.release();
    classes_.clear();
    namespaces_.clear();
    scope_model_ = nullptr;
}

}  // namespace glh
