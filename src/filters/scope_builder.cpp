// Building the scope model: the static information of the first set is
// loaded into the model's store, then a namespace pass and a class pass over
// the entities of each file of the set make the scopes.
#include <new>
#include <optional>
#include <string_view>

#include "filters/scope_model.h"
#include "glh/file_sets.h"
#include "static_info/static_info_format.h"

namespace glh {

class ScopeModelBuilder {
public:
    ScopeModelBuilder(ScopeModel& model, const GlhSession& session, ReadFailures& failures)
        : model_(model), store_(model.store_), session_(session), origin_(session.path()), failures_(failures) {}

    void build();

    // Builds into the model and makes its search indexes; what could not be
    // read or built is noted in `failures`.
    static void run(ScopeModel& model, const GlhSession& session, ReadFailures& failures);

private:
    // Where a class lies: under the top-level classes or in the namespace
    // tree. The searches of the class pass look in one or the other.
    enum class Region { top_level, namespaces };

    const entity_record& entity(std::size_t at) const { return store_.entities()[at]; }
    std::string qualified(std::size_t at, bool namespaces_only = false) const {
        return entity_qualified_name(store_, at, namespaces_only);
    }

    void load_static_information(bool use_file_information);

    // Namespace pass.
    void place_namespace(std::size_t e);
    void place_top_level_namespace(std::size_t e);
    bool place_namespace_under_enclosing(std::size_t e);
    bool ensure(std::size_t x);
    namespace_scope* find_namespace(const std::string& name) const;

    // Class pass.
    bool place_class(std::size_t e);
    bool place_class_under_enclosing(std::size_t e);
    void add_class(std::size_t e, class_list& target, Region region);
    class_scope* find_top_level_class(const std::string& name) const;
    std::vector<class_scope*> find_classes_in_namespaces(const std::string& name) const;

    ScopeModel& model_;
    StaticInfoStore& store_;
    const GlhSession& session_;
    const std::string origin_;
    ReadFailures& failures_;
    // Every scope of a name, in the order made; the searches answer from
    // these when a name has one scope and walk the tree as written when it
    // has more, so the first match is the one a walk finds.
    std::unordered_map<std::string, std::vector<namespace_scope*>> namespaces_by_name_;
    std::unordered_map<std::string, std::vector<class_scope*>> top_level_classes_by_name_;
    std::unordered_map<std::string, std::vector<class_scope*>> namespace_classes_by_name_;
    // The flat class index: the procedure groups of each qualified class name.
    std::unordered_map<std::string, std::shared_ptr<procedure_groups>> flat_index_;
};

namespace {

const namespace_scope* first_in_pre_order(const std::vector<std::unique_ptr<namespace_scope>>& list,
                                          std::size_t from, const std::string& name) {
    for (std::size_t i = from; i < list.size(); ++i) {
        if (list[i]->name == name) return list[i].get();
        if (const namespace_scope* found = first_in_pre_order(list[i]->children, 0, name)) return found;
    }
    return nullptr;
}

class_scope* first_class_depth_first(const class_list& list, const std::string& name) {
    for (const auto& scope : list.items) {
        if (scope->name == name) return scope.get();
        if (class_scope* found = first_class_depth_first(scope->nested, name)) return found;
    }
    return nullptr;
}

// The class search over namespaces list[from..] and their descendants in
// pre-order, each namespace's classes depth first.
class_scope* first_class_in_namespaces(const std::vector<std::unique_ptr<namespace_scope>>& list,
                                       std::size_t from, const std::string& name) {
    for (std::size_t i = from; i < list.size(); ++i) {
        if (class_scope* found = first_class_depth_first(list[i]->classes, name)) return found;
        if (class_scope* found = first_class_in_namespaces(list[i]->children, 0, name)) return found;
    }
    return nullptr;
}

}  // namespace

void ScopeModelBuilder::build() {
    if (origin_.empty()) return;
    const auto exists = glh_set_exists(session_, 0);
    failures_.note(exists);
    const bool use_file_information = exists.value() == 1;
    std::vector<std::string> set_names;
    failures_.note(glh_set_names(session_, set_names, use_file_information));
    if (set_names.empty()) return;
    std::vector<file_node> files;
    failures_.note(glh_set_files(set_names.front().c_str(), session_, files, use_file_information));
    if (files.empty()) return;

    load_static_information(use_file_information);

    for (const file_node& file : files) {
        for (const std::size_t e : store_.entities_of_module(file.module_number)) {
            if (entity(e).kind == kEntityNamespace) place_namespace(e);
        }
    }
    for (const file_node& file : files) {
        for (const std::size_t e : store_.entities_of_module(file.module_number)) {
            const entity_record& candidate = entity(e);
            if (candidate.kind != kEntityClass && (candidate.flags & kFlagClass) == 0) continue;
            if (candidate.name.empty()) {
                const std::optional<std::string_view> declared =
                    store_.declaration_name_at(kDataDeclarationList, candidate.module_number, candidate.last_line);
                if (declared && !declared->empty()) store_.rename_entity(e, *declared);
            }
            place_class(e);
        }
    }
}

void ScopeModelBuilder::load_static_information(bool use_file_information) {
    store_.release();
    const LoadContextSource context = [this]() -> LoadContext& {
        if (!model_.load_context_) model_.load_context_ = std::make_unique<LoadContext>();
        return *model_.load_context_;
    };
    // The unit records go into the store as they are read, a window of
    // records at a time, so that no more than a window is held besides the
    // store; records of kinds the store does not load are not even decoded.
    // Then they are resolved as one load of all of them would resolve them.
    // The set records follow when the unit libraries held any entry at all.
    std::size_t unit_entries = 0;
    failures_.note(glh_visit_unit_records(
        session_, nullptr, [&](glh_entry& record) { store_.add(record, LoadMode::unit, context()); },
        [](std::int32_t kind) { return StaticInfoStore::loads_kind(kind, LoadMode::unit); }, &unit_entries));
    if (unit_entries == 0) return;
    store_.cross_reference(context());
    if (!use_file_information) {
        failures_.note(glh_visit_set_records(
            session_, [&](glh_entry& record) { store_.add(record, LoadMode::set, context()); }));
        store_.cross_reference(context());
    }
}

// ---------------------------------------------------------------------------
// Namespace pass

namespace_scope* ScopeModelBuilder::find_namespace(const std::string& name) const {
    const auto it = namespaces_by_name_.find(name);
    if (it == namespaces_by_name_.end() || it->second.empty()) return nullptr;
    if (it->second.size() == 1) return it->second.front();
    return const_cast<namespace_scope*>(first_in_pre_order(model_.namespaces_, 0, name));
}

void ScopeModelBuilder::place_namespace(std::size_t e) {
    const std::size_t p = entity(e).enclosing;
    if (p == kNoRecord) {
        place_top_level_namespace(e);
        return;
    }
    if (!place_namespace_under_enclosing(e) && ensure(p)) place_namespace_under_enclosing(e);
}

void ScopeModelBuilder::place_top_level_namespace(std::size_t e) {
    const entity_record& x = entity(e);
    const line_range range{x.first_line, x.last_line, x.module_number};
    const std::string name(x.name);
    if (namespace_scope* found = find_namespace(name)) {
        found->ranges.push_back(range);
        return;
    }
    auto scope = std::make_unique<namespace_scope>();
    scope->name = name;
    scope->origin = origin_;
    scope->ranges.push_back(range);
    namespaces_by_name_[scope->name].push_back(scope.get());
    model_.namespaces_.push_back(std::move(scope));
}

bool ScopeModelBuilder::place_namespace_under_enclosing(std::size_t e) {
    const std::size_t p = entity(e).enclosing;
    if (p == kNoRecord || entity(p).kind != kEntityNamespace) return false;
    namespace_scope* parent = find_namespace(qualified(p, true));
    if (parent == nullptr) return false;
    std::string name = qualified(e);
    // Every scope of the model has the same origin. A nested namespace keeps
    // the range of the entity that made it.
    if (parent->child_by_name.count(name) != 0) return false;
    const entity_record& x = entity(e);
    auto scope = std::make_unique<namespace_scope>();
    scope->name = std::move(name);
    scope->origin = origin_;
    scope->ranges.push_back({x.first_line, x.last_line, x.module_number});
    parent->child_by_name.emplace(scope->name, scope.get());
    namespaces_by_name_[scope->name].push_back(scope.get());
    parent->children.push_back(std::move(scope));
    return true;
}

bool ScopeModelBuilder::ensure(std::size_t x) {
    // Only a namespace entity is made a namespace: a namespace enclosed by a
    // class has no place in the namespace tree, and the class stays a class.
    if (entity(x).kind != kEntityNamespace) return false;
    // Recursion as deep as the enclosing chain, which the store keeps short.
    const std::size_t p = entity(x).enclosing;
    if (p == kNoRecord) {
        place_top_level_namespace(x);
        return true;
    }
    if (place_namespace_under_enclosing(x)) return true;
    if (ensure(p)) return place_namespace_under_enclosing(x);
    return false;
}

// ---------------------------------------------------------------------------
// Class pass

class_scope* ScopeModelBuilder::find_top_level_class(const std::string& name) const {
    const auto it = top_level_classes_by_name_.find(name);
    if (it == top_level_classes_by_name_.end() || it->second.empty()) return nullptr;
    if (it->second.size() == 1) return it->second.front();
    return first_class_depth_first(model_.classes_, name);
}

std::vector<class_scope*> ScopeModelBuilder::find_classes_in_namespaces(const std::string& name) const {
    std::vector<class_scope*> found;
    const auto it = namespace_classes_by_name_.find(name);
    if (it == namespace_classes_by_name_.end() || it->second.empty()) return found;
    if (it->second.size() == 1) {
        // Every search that reaches it finds it; the first always does.
        found.push_back(it->second.front());
        return found;
    }
    // One search from each top-level namespace: that namespace, those after
    // it and their descendants.
    const auto& top = model_.namespaces_;
    for (std::size_t i = 0; i < top.size(); ++i) {
        class_scope* match = first_class_in_namespaces(top, i, name);
        if (match == nullptr) break;  // the later searches cover less
        if (found.empty() || found.back() != match) found.push_back(match);
    }
    return found;
}

bool ScopeModelBuilder::place_class(std::size_t e) {
    const std::size_t p = entity(e).enclosing;
    if (p == kNoRecord) {
        add_class(e, model_.classes_, Region::top_level);
        return true;
    }
    if (place_class_under_enclosing(e)) return true;
    // Recursion as deep as the enclosing chain.
    if (place_class(p)) return place_class_under_enclosing(e);
    return false;
}

bool ScopeModelBuilder::place_class_under_enclosing(std::size_t e) {
    const std::size_t p = entity(e).enclosing;
    if (p == kNoRecord) return false;
    const std::string enclosing_name = qualified(p);
    if (entity(p).kind == kEntityNamespace) {
        namespace_scope* scope = find_namespace(enclosing_name);
        if (scope == nullptr) return false;
        add_class(e, scope->classes, Region::namespaces);
        return true;
    }
    if (class_scope* owner = find_top_level_class(enclosing_name)) {
        add_class(e, owner->nested, Region::top_level);
        return true;
    }
    const std::vector<class_scope*> owners = find_classes_in_namespaces(enclosing_name);
    for (class_scope* owner : owners) add_class(e, owner->nested, Region::namespaces);
    return !owners.empty();
}

void ScopeModelBuilder::add_class(std::size_t e, class_list& target, Region region) {
    const entity_record& x = entity(e);
    std::string name = qualified(e);
    class_scope* found = nullptr;
    if (const auto same = target.by_name.find(name); same != target.by_name.end()) {
        for (class_scope* scope : same->second) {
            if (scope->module_number == x.module_number) return;  // already present
            found = scope;
        }
    }
    const auto indexed = flat_index_.find(name);
    if (x.first_declaration != kNoRecord) {
        if (found != nullptr) found->groups->push_back(x.first_declaration);
        if (indexed != flat_index_.end() && (found == nullptr || found->groups != indexed->second)) {
            indexed->second->push_back(x.first_declaration);
        }
    }
    if (found != nullptr) return;  // same name, other module: the first definition stays

    auto scope = std::make_unique<class_scope>();
    scope->origin = origin_;
    scope->defining_entity = e;
    scope->module_number = x.module_number;
    scope->first_line = x.first_line;
    scope->last_line = x.last_line;
    if (indexed != flat_index_.end()) {
        scope->groups = indexed->second;
    } else {
        scope->groups = std::make_shared<procedure_groups>();
        if (x.first_declaration != kNoRecord) scope->groups->push_back(x.first_declaration);
        flat_index_.emplace(name, scope->groups);
    }
    scope->name = std::move(name);
    class_scope& added = target.append(std::move(scope));
    auto& by_name = region == Region::top_level ? top_level_classes_by_name_ : namespace_classes_by_name_;
    by_name[added.name].push_back(&added);
}

std::unique_ptr<ScopeModel> build_scope_model(const GlhSession& session, ReadFailures* failures) {
    ReadFailures unused;
    ReadFailures& noted = failures != nullptr ? *failures : unused;
    std::unique_ptr<ScopeModel> model(new (std::nothrow) ScopeModel());
    if (!model) {
        noted.note(Error{Status::no_memory, "out of memory building the class and namespace model"});
        return model;
    }
    ScopeModelBuilder::run(*model, session, noted);
    return model;
}

void ScopeModelBuilder::run(ScopeModel& model, const GlhSession& session, ReadFailures& failures) {
    // Whatever stops the build (memory running out), what was built so far
    // is kept, and the failure noted.
    try {
        ScopeModelBuilder(model, session, failures).build();
    } catch (const std::bad_alloc&) {
        failures.note(Error{Status::no_memory, "out of memory building the class and namespace model"});
    } catch (...) {
        failures.note(Error{Status::hdf5_failure, "fault building the class and namespace model"});
    }
    try {
        model.index_for_searches();
    } catch (...) {
        model.class_search_.clear();
        model.namespace_search_.clear();
        failures.note(Error{Status::no_memory, "out of memory indexing the class and namespace model"});
    }
    try {
        model.index_procedures();
    } catch (...) {
        failures.note(Error{Status::no_memory, "out of memory indexing the procedures of the classes"});
    }
}

}  // namespace glh
