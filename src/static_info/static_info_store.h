// The static-information store: the entities (classes, namespaces and other
// types), procedure declarations, procedure entries and data declarations of
// the analysed program, loaded from the records of the GLM, GLN and GLC
// repositories (formats in static_info_format.h), with the lookups the scope
// model asks of them.
//
// Records are held in compact form: the integers the lookups need, and the
// name as a view into the store's name pool, where each distinct name is
// held once (a million records of one name hold it once). Records of kinds
// the store does not load are never kept (loads_kind tells the readers
// which to decode at all).
//
// Records refer to each other by numbers within their module; the loader
// turns those numbers into positions in the store's lists. A reference that
// names nothing, names its own record, closes a cycle of enclosing entities
// or nests deeper than kMaxNesting levels is dropped: the record then stands
// as if it had no enclosing entity, owner or declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "glh/glh_entries.h"
#include "static_info/name_pool.h"

namespace glh {

// "No record" in the positions the store hands out.
constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

// Enclosing chains are cut below this many levels.
constexpr int kMaxNesting = 64;

struct entity_record {
    std::int32_t module_number = 0;
    std::int32_t kind = 0;  // kEntityClass, kEntityNamespace or another kind (not modelled)
    std::int32_t number = 0;
    std::int32_t first_line = 0;
    std::int32_t last_line = 0;
    std::int32_t enclosing_number = 0;  // as stored
    std::uint32_t flags = 0;
    std::string_view name;  // simple name, in the store's pool; empty for an anonymous entity
    std::size_t enclosing = kNoRecord;
    std::size_t first_declaration = kNoRecord;  // head of the chain of the entity's procedure declarations
};

struct procedure_declaration {
    std::int32_t module_number = 0;
    std::int32_t number = 0;
    std::int32_t line = 0;
    std::int32_t owner_number = 0;  // as stored
    std::string_view name;  // in the store's pool
    std::size_t owner = kNoRecord;
    std::size_t next = kNoRecord;         // next declaration of the same owner
    std::size_t first_entry = kNoRecord;  // head of the chain of its procedure entries
};

struct procedure_entry {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t declaration_number = 0;  // as stored
    std::int32_t declaration_module = 0;  // as stored
    std::size_t declaration = kNoRecord;
    std::size_t next = kNoRecord;  // next entry of the same declaration
};

struct data_declaration {
    std::int32_t module_number = 0;
    std::int32_t line = 0;
    std::string_view name;  // in the store's pool
};

enum class LoadMode { unit, set };

// What the loader keeps between loads into one store: the record numbers of
// each module and how many records it passed over.
struct LoadContext {
    std::unordered_map<std::uint64_t, std::size_t> entity_numbers;
    std::unordered_map<std::uint64_t, std::size_t> declaration_numbers;
    // Records of a known kind that were not loaded (an entity without a value
    // text), and references that were dropped.
    std::size_t passed_over = 0;
    std::size_t dropped_references = 0;
};

// Gives the load context, creating it the first time it is asked for.
using LoadContextSource = std::function<LoadContext&()>;

class StaticInfoStore {
public:
    const std::vector<entity_record>& entities() const { return entities_; }
    const std::vector<procedure_declaration>& declarations() const { return declarations_; }
    const std::vector<procedure_entry>& entries() const { return entries_; }

    // Positions of a module's entities, in list order.
    const std::vector<std::size_t>& entities_of_module(std::int32_t module_number) const;

    // Replaces an entity's simple name (the builder names anonymous classes).
    void rename_entity(std::size_t entity, std::string_view name);

    // Name of the first declaration recorded at exactly that line of that
    // module in the list the selector picks (kProcedureDeclarationList,
    // kDataDeclarationList); none when there is none.
    std::optional<std::string_view> declaration_name_at(int selector, std::int32_t module_number,
                                                        std::int32_t line) const;

    // The declaration a procedure body (module, procedure number) belongs
    // to; kNoRecord when none.
    std::size_t declaration_of_procedure(std::int32_t module_number, std::int32_t procedure_number) const;

    // The innermost namespace entity of the declaration's module that holds
    // its line: the first that holds it, replaced by each later one that
    // starts after and ends before it. kNoRecord when none, and for a module
    // or line below 1. The answer is kept with the declaration.
    std::size_t innermost_namespace(std::size_t declaration) const;

    // Whether load and add keep records of that kind in that mode: what a
    // reader of the records needs to decode at all.
    static bool loads_kind(std::int32_t kind, LoadMode mode);

    // Adds the records to the store: in unit mode the kinds 10, 11, 37, 38
    // (entities), 40 (procedure declarations), 41 (procedure entries) and 42
    // (data declarations), whose references are then resolved; in set mode
    // the kinds 1, 30 and 60, whose references cross_reference resolves.
    // Other kinds are passed over. Asks `context` for the load context only
    // when there are records.
    void load(const std::vector<glh_entry>& records, LoadMode mode, const LoadContextSource& context);

    // What load does with one record, without the resolution that follows:
    // records added one by one and then cross-referenced make the store
    // that one load of all of them makes.
    void add(const glh_entry& record, LoadMode mode, LoadContext& context);

    // The cross-referencing pass: resolves every reference of the store over
    // all records loaded so far, of either mode.
    void cross_reference(LoadContext& context);

    // Releases the entity list and the procedure declaration list, with the
    // procedure entries and data declarations that hang on them, and the
    // names.
    void release();

private:
    void add_entity(const glh_entry& record, std::int32_t kind, LoadContext& context);
    void add_declaration(const glh_entry& record, LoadContext& context);
    void add_entry(const glh_entry& record);
    void add_data_declaration(const glh_entry& record);
    void resolve_enclosing(LoadContext& context);
    void resolve_declarations(LoadContext& context);

    std::vector<entity_record> entities_;
    std::vector<procedure_declaration> declarations_;
    std::vector<procedure_entry> entries_;
    std::vector<data_declaration> data_declarations_;
    NamePool names_;
    std::unordered_map<std::int32_t, std::vector<std::size_t>> module_entities_;
    std::unordered_map<std::int32_t, std::vector<std::size_t>> module_namespaces_;
    std::unordered_map<std::uint64_t, std::size_t> procedure_declarations_at_line_;
    std::unordered_map<std::uint64_t, std::size_t> data_declarations_at_line_;
    std::unordered_map<std::uint64_t, std::size_t> procedures_;
    // Innermost namespace per declaration, kept once asked.
    mutable std::unordered_map<std::size_t, std::size_t> innermost_cache_;
};

}  // namespace glh
