// The class and namespace scope model: the namespaces and classes of the
// analysed program with the places in the source that belong to each, built
// from the static information of a GLH file, and the questions the class
// and namespace filters ask of it for every violation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "glh/glh_result.h"
#include "glh/glh_session.h"
#include "static_info/static_info_store.h"

namespace glh {

struct line_range {
    std::int32_t first_line = 0;
    std::int32_t last_line = 0;
    std::int32_t module_number = 0;

    // Same module, and first line <= line <= last line.
    bool holds(std::int32_t module, std::int32_t line) const {
        return module == module_number && first_line <= line && line <= last_line;
    }
};

struct class_scope;

// Classes in the order they were added, with their names looked up fast.
struct class_list {
    std::vector<std::unique_ptr<class_scope>> items;
    std::unordered_map<std::string, std::vector<class_scope*>> by_name;

    class_scope& append(std::unique_ptr<class_scope> scope);
};

// The heads of procedure declaration chains (positions in the store) of a
// qualified class name; every class of that name shares one.
using procedure_groups = std::vector<std::size_t>;

// The procedures (module, procedure number) of the procedure entries that a
// class name's declaration chains reach, sorted, so that a question about
// one procedure is a search rather than a walk of the chains. Made once the
// build is done; every class of the name shares one.
class procedure_set {
public:
    // Walks the chains from each head once.
    procedure_set(const procedure_groups& heads, const StaticInfoStore& store);

    bool contains(std::int32_t module, std::int32_t procedure) const;
    // In any module.
    bool contains_number(std::int32_t procedure) const;

private:
    std::vector<std::uint64_t> by_module_;  // module in the high half, procedure in the low
    std::vector<std::int32_t> numbers_;
};

struct class_scope {
    std::string name;    // qualified: enclosing entities' names first, joined by "::"
    std::string origin;  // the GLH file path the model was built from
    class_list nested;
    // The defining entity's position in the store, and its module and lines
    // (-1 without one).
    std::size_t defining_entity = kNoRecord;
    std::int32_t module_number = -1;
    std::int32_t first_line = -1;
    std::int32_t last_line = -1;
    std::shared_ptr<procedure_groups> groups;
    // What the groups reach; absent until the build is done (or when it
    // could not be made: the chains are walked then).
    std::shared_ptr<const procedure_set> procedures;
};

struct namespace_scope {
    std::string name;  // qualified
    std::string origin;
    class_list classes;
    std::vector<line_range> ranges;
    std::vector<std::unique_ptr<namespace_scope>> children;
    std::unordered_map<std::string, namespace_scope*> child_by_name;
};

// A violation as the scope questions see it.
struct scope_question {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t line_number = 0;
};

class ScopeModel {
public:
    ScopeModel();
    ~ScopeModel();
    ScopeModel(const ScopeModel&) = delete;
    ScopeModel& operator=(const ScopeModel&) = delete;

    // The top-level namespaces and classes, in the order they were made.
    const std::vector<std::unique_ptr<namespace_scope>>& namespaces() const { return namespaces_; }
    const class_list& classes() const { return classes_; }
    const StaticInfoStore& store() const { return store_; }
    // The loader's context, once the loader has asked for it.
    const LoadContext* load_context() const { return load_context_.get(); }

    // The class search: every namespace in pre-order, within each its
    // classes depth first; then the top-level classes depth first. The
    // first class whose qualified name equals `name` (case-sensitive; null
    // and empty are alike), or null.
    const class_scope* find_class(const char* name) const;

    // The namespace search: the namespace tree in pre-order; the first
    // namespace of that qualified name, or null.
    const namespace_scope* find_namespace(const char* name) const;

    // The class accepts the violation: it lies within the defining entity's
    // module and lines, or its procedure is one of the class's.
    bool class_accepts(const class_scope& scope, const scope_question& violation) const;

    // The namespace accepts the violation: one of its own ranges holds it, or
    // its procedure belongs to the namespace.
    bool namespace_accepts(const namespace_scope& scope, const scope_question& violation) const;

    // A procedure entry of the class's procedure groups has this procedure
    // number in this module (a module below 1 stands for the class's module;
    // when that is below 1 too, any module).
    bool class_has_procedure(const class_scope& scope, std::int32_t procedure, std::int32_t module) const;

    // A class directly in the namespace has the procedure; or the innermost
    // namespace entity around the procedure's declaration is this namespace
    // (its qualified name equals the scope's name without regard to case);
    // or a child namespace has the procedure.
    bool namespace_has_procedure(const namespace_scope& scope, std::int32_t procedure, std::int32_t module) const;

    // One of the namespace's own ranges holds (module, line).
    static bool namespace_contains(const namespace_scope& scope, std::int32_t module, std::int32_t line);

private:
    friend class ScopeModelBuilder;

    // The first scope of each name in search order, made once the build is
    // done; the searches answer from them.
    void index_for_searches();
    // The procedure set of every class, one per procedure groups, made once
    // the build is done.
    void index_procedures();

    std::vector<std::unique_ptr<namespace_scope>> namespaces_;
    class_list classes_;
    StaticInfoStore store_;
    std::unique_ptr<LoadContext> load_context_;
    std::unordered_map<std::string, const class_scope*> class_search_;
    std::unordered_map<std::string, const namespace_scope*> namespace_search_;
    // Namespace-qualified names of namespace entities, made as asked.
    mutable std::unordered_map<std::size_t, std::string> namespace_entity_names_;
};

// Builds the scope model of a GLH file from the static information of its
// first set. Null only when memory runs out before the model object exists;
// what cannot be read or built later is left out. Every such failure is
// noted in `failures` when given: the model is then incomplete.
std::unique_ptr<ScopeModel> build_scope_model(const GlhSession& session, ReadFailures* failures = nullptr);

// The qualified name of an entity of the store: the names of its enclosing
// entities, outermost first, then its own, joined by "::". With
// `namespaces_only`, enclosing entities that are not namespaces are left out.
std::string entity_qualified_name(const StaticInfoStore& store, std::size_t entity, bool namespaces_only = false);

}  // namespace glh
