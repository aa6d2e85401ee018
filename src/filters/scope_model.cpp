/*
 * Implements the scope model's names, indexes and questions. Qualified names are built from the
 * store's enclosing chains. Once the builder has filled the namespace tree and the class lists,
 * index_for_searches keeps the first scope of each name in search order. index_procedures turns
 * each shared procedure_groups into one sorted procedure_set. The accept questions test a
 * violation's lines first and its procedure second; class_has_procedure answers from the procedure
 * set when there is one and walks the declaration and entry chains otherwise.
 */
#include "filters/scope_model.h"

#include <algorithm>

#include "static_info/static_info_format.h"
#include "util/text_utils.h"

namespace glh {

// The reference is taken from the pointee before the move, so it stays valid; by_name keeps every
// scope of a name in append order, which lets the builder see duplicates.
class_scope& class_list::append(std::unique_ptr<class_scope> scope) {
    class_scope& added = *scope;
    items.push_back(std::move(scope));
    by_name[added.name].push_back(&added);
    return added;
}

ScopeModel::ScopeModel() = default;
ScopeModel::~ScopeModel() = default;

std::string entity_qualified_name(const StaticInfoStore& store, std::size_t entity, bool namespaces_only) {
    const auto& entities = store.entities();
    // An index past the store's entities gives an empty name rather than a fault.
    if (entity >= entities.size()) return {};
    // Chains are at most kMaxNesting long (the loader cuts them).
    std::vector<std::string_view> names;
    names.push_back(entities[entity].name);
    // Names are gathered innermost first and reversed below; with namespaces_only, enclosing
    // classes are stepped over but not kept, so a class between two namespaces drops out of the
    // name.
    for (std::size_t at = entities[entity].enclosing; at != kNoRecord && names.size() <= kMaxNesting;
         at = entities[at].enclosing) {
        if (!namespaces_only || entities[at].kind == kEntityNamespace) names.push_back(entities[at].name);
    }
    std::size_t length = 0;
    // Two extra characters per name leave room for each "::" separator, with two spare; for entity
    // b inside namespace a, names is {"b", "a"}, length is 6 and the result is "a::b".
    for (const std::string_view name : names) length += name.size() + 2;
    std::string qualified;
    qualified.reserve(length);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) qualified += "::";
        qualified += *it;
    }
    return qualified;
}

namespace {

// Going through uint32_t first keeps a negative number from sign-extending into the other half;
// module 3, procedure 7 gives (3 << 32) | 7. Sorted keys therefore order by module, then
// procedure, as the binary search in contains needs.
std::uint64_t procedure_key(std::int32_t module, std::int32_t procedure) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(module)) << 32 |
           static_cast<std::uint32_t>(procedure);
}

template <class T>
void sort_unique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // The sets live as long as the model, so spare capacity is released.
    values.shrink_to_fit();
}

}  // namespace

procedure_set::procedure_set(const procedure_groups& heads, const StaticInfoStore& store) {
    const auto& declarations = store.declarations();
    const auto& entries = store.entries();
    // A head listed twice (a class added under several owners) is walked once.
    std::vector<std::size_t> distinct = heads;
    sort_unique(distinct);
    // The chains run forward through the store's lists, so they end.
    for (const std::size_t head : distinct) {
        // An index at or past the end of its list ends a chain, so a link outside the list stops
        // the walk instead of reading out of range.
        for (std::size_t d = head; d < declarations.size(); d = declarations[d].next) {
            for (std::size_t p = declarations[d].first_entry; p < entries.size(); p = entries[p].next) {
                by_module_.push_back(procedure_key(entries[p].module_number, entries[p].procedure_number));
                numbers_.push_back(entries[p].procedure_number);
            }
        }
    }
    // Sorting and removing duplicates make each contains question a binary search.
    sort_unique(by_module_);
    sort_unique(numbers_);
}

bool procedure_set::contains(std::int32_t module, std::int32_t procedure) const {
    return std::binary_search(by_module_.begin(), by_module_.end(), procedure_key(module, procedure));
}

bool procedure_set::contains_number(std::int32_t procedure) const {
    return std::binary_search(numbers_.begin(), numbers_.end(), procedure);
}

namespace {

// Depth first, each class before its nested ones; emplace never replaces, so the first class met
// under a name wins.
void index_classes(const class_list& list, std::unordered_map<std::string, const class_scope*>& index) {
    for (const auto& scope : list.items) {
        index.emplace(scope->name, scope.get());
        index_classes(scope->nested, index);
    }
}

// Each namespace, then its classes, then its children: the pre-order that find_class documents.
void index_namespaces(const std::vector<std::unique_ptr<namespace_scope>>& list,
                      std::unordered_map<std::string, const namespace_scope*>& namespaces,
                      std::unordered_map<std::string, const class_scope*>& classes) {
    for (const auto& scope : list) {
        namespaces.emplace(scope->name, scope.get());
        index_classes(scope->classes, classes);
        index_namespaces(scope->children, namespaces, classes);
    }
}

void collect_classes(const class_list& list, std::vector<class_scope*>& all) {
    for (const auto& scope : list.items) {
        all.push_back(scope.get());
        collect_classes(scope->nested, all);
    }
}

void collect_namespace_classes(const std::vector<std::unique_ptr<namespace_scope>>& list,
                               std::vector<class_scope*>& all) {
    for (const auto& scope : list) {
        collect_classes(scope->classes, all);
        collect_namespace_classes(scope->children, all);
    }
}

}  // namespace

// Classes in namespaces are collected before the top-level ones, though the order does not change
// the result here.
void ScopeModel::index_procedures() {
    std::vector<class_scope*> all;
    collect_namespace_classes(namespaces_, all);
    collect_classes(classes_, all);
    std::unordered_map<const procedure_groups*, std::shared_ptr<const procedure_set>> made;
    for (class_scope* scope : all) {
        if (!scope->groups) continue;
        // Keyed by the groups object, so every class sharing one procedure_groups (one qualified
        // name) gets the same set and the chains are walked once per name. A class without groups
        // keeps no set.
        auto& set = made[scope->groups.get()];
        if (!set) set = std::make_shared<const procedure_set>(*scope->groups, store_);
        scope->procedures = set;
    }
}

void ScopeModel::index_for_searches() {
    // Clearing first matters because emplace would keep stale entries from an earlier run.
    class_search_.clear();
    namespace_search_.clear();
    // emplace keeps the first scope of a name, which is the one the searches
    // meet first: namespaces in pre-order with their classes, then the
    // top-level classes.
    index_namespaces(namespaces_, namespace_search_, class_search_);
    index_classes(classes_, class_search_);
}

const class_scope* ScopeModel::find_class(const char* name) const {
    // Null and empty are alike.
    const auto it = class_search_.find(text_or_empty(name));
    return it == class_search_.end() ? nullptr : it->second;
}

const namespace_scope* ScopeModel::find_namespace(const char* name) const {
    const auto it = namespace_search_.find(text_or_empty(name));
    return it == namespace_search_.end() ? nullptr : it->second;
}

bool ScopeModel::class_accepts(const class_scope& scope, const scope_question& violation) const {
    if (scope.module_number == violation.module_number && scope.first_line <= violation.line_number &&
        scope.last_line >= violation.line_number) {
        return true;
    }
    // A procedure number of 0 or below means the violation has no procedure, so only the line test
    // can accept it.
    return violation.procedure_number > 0 &&
           class_has_procedure(scope, violation.procedure_number, violation.module_number);
}

bool ScopeModel::namespace_accepts(const namespace_scope& scope, const scope_question& violation) const {
    if (namespace_contains(scope, violation.module_number, violation.line_number)) return true;
    return violation.procedure_number > 0 &&
           namespace_has_procedure(scope, violation.procedure_number, violation.module_number);
}

// A top-level namespace opened in several places gets one range per opening, so any of them may
// hold the line.
bool ScopeModel::namespace_contains(const namespace_scope& scope, std::int32_t module, std::int32_t line) {
    for (const line_range& range : scope.ranges) {
        if (range.holds(module, line)) return true;
    }
    return false;
}

bool ScopeModel::class_has_procedure(const class_scope& scope, std::int32_t procedure, std::int32_t module) const {
    if (!scope.groups) return false;
    // A module of 0 with a class in module 4 searches module 4; when both are below 1, any module
    // matches.
    const std::int32_t wanted = module < 1 ? scope.module_number : module;
    const bool any_module = wanted < 1;
    if (scope.procedures) {
        return any_module ? scope.procedures->contains_number(procedure) : scope.procedures->contains(wanted, procedure);
    }
    // A model whose procedure sets could not be made walks the chains.
    const auto& declarations = store_.declarations();
    const auto& entries = store_.entries();
    // The chains run forward through the store's lists, so they end.
    for (const std::size_t group : *scope.groups) {
        for (std::size_t d = group; d < declarations.size(); d = declarations[d].next) {
            for (std::size_t p = declarations[d].first_entry; p < entries.size(); p = entries[p].next) {
                if ((any_module || entries[p].module_number == wanted) && entries[p].procedure_number == procedure) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool ScopeModel::namespace_has_procedure(const namespace_scope& scope, std::int32_t procedure,
                                         std::int32_t module) const {
    for (const auto& c : scope.classes.items) {
        if (class_has_procedure(*c, procedure, module)) return true;
    }
    // The declaration is looked up with the module as given, without falling back to a class's
    // module.
    const std::size_t declaration = store_.declaration_of_procedure(module, procedure);
    if (declaration != kNoRecord) {
        const std::size_t entity = store_.innermost_namespace(declaration);
        if (entity != kNoRecord) {
            // The names are cached in the mutable map, so this const question may insert into it;
            // that is one reason the model suits one thread at a time.
            auto name = namespace_entity_names_.find(entity);
            if (name == namespace_entity_names_.end()) {
                name = namespace_entity_names_.emplace(entity, entity_qualified_name(store_, entity)).first;
            }
            // By the qualified name, as the scope is named: a procedure in
            // b::inner belongs to b::inner, not to a top-level inner.
            if (compare_text_null_safe(name->second.c_str(), scope.name.c_str(), false) == 0) return true;
        }
    }
    // Children are tried last, so a procedure in a nested namespace is accepted by every namespace
    // enclosing it; the recursion is as deep as the namespace tree.
    for (const auto& child : scope.children) {
        if (namespace_has_procedure(*child, procedure, module)) return true;
    }
    return false;
}

}  // namespace glh
