/*
 * Keeps the analysed program's entities, procedure declarations, procedure entries and data
 * declarations in flat vectors and answers lookups over them by position. load hands each record
 * to add, which sends it by kind to an add_* helper. The helper appends the record, interns its
 * name and notes its module and number in the LoadContext, which is shared across loads.
 * cross_reference then turns stored numbers into positions: resolve_enclosing links entities to
 * enclosing entities and cuts cycles and over-deep chains, and resolve_declarations chains
 * declarations under owners and entries under declarations. Unit-mode loads resolve at once, while
 * set-mode loads need a later cross_reference call.
 */
#include "static_info/static_info_store.h"

#include "config/profile.h"
#include "static_info/static_info_format.h"

namespace glh {

// The compact form the store keeps each record in.
static_assert(sizeof(entity_record) <= 64, "an entity is kept in at most 64 bytes");
static_assert(sizeof(procedure_declaration) <= 64, "a procedure declaration is kept in at most 64 bytes");
static_assert(sizeof(procedure_entry) <= 32, "a procedure entry is kept in at most 32 bytes");
static_assert(sizeof(data_declaration) <= 32, "a data declaration is kept in at most 32 bytes");

namespace {

// Packs the module into the high 32 bits and the number into the low 32. The casts through uint32
// keep a negative number from sign-extending into the module half. For example, module 3 and
// number 7 give 0x0000000300000007.
std::uint64_t pair_key(std::int32_t module_number, std::int32_t number) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(module_number)) << 32) |
           static_cast<std::uint32_t>(number);
}

// The profile variable "GLBREAD_FORCE_LOOKUPS" (default FALSE): when set,
// the innermost namespace of a declaration is looked up at every question
// instead of being kept. Asked once per process.
bool force_lookups() {
    // The function-local static reads the profile on the first call only, so changing the profile
    // later has no effect in this process.
    static const bool force = get_profile_bool("GLBREAD_FORCE_LOOKUPS", false);
    return force;
}

// Translates the stored attribute bits into the store's own flag bits, one for one; any stored bit
// not listed here is dropped.
std::uint32_t flags_of(std::int32_t bits) {
    std::uint32_t flags = 0;
    if (bits & kBitAnonymous) flags |= kFlagAnonymous;
    if (bits & kBitClassType) flags |= kFlagClass;
    if (bits & kBitDefinition) flags |= kFlagDefinition;
    if (bits & kBitTemplate) flags |= kFlagTemplate;
    if (bits & kBitSystemHeader) flags |= kFlagSystemHeader;
    return flags;
}

// Returns kNoRecord for a missing key, so callers test one sentinel instead of an iterator.
std::size_t find_or_none(const std::unordered_map<std::uint64_t, std::size_t>& map, std::uint64_t key) {
    const auto it = map.find(key);
    return it == map.end() ? kNoRecord : it->second;
}

// A static empty vector, so entities_of_module can return a reference that stays valid for an
// unknown module.
const std::vector<std::size_t> kNoPositions;

}  // namespace

const std::vector<std::size_t>& StaticInfoStore::entities_of_module(std::int32_t module_number) const {
    const auto it = module_entities_.find(module_number);
    return it == module_entities_.end() ? kNoPositions : it->second;
}

// An out-of-range position is ignored. The new name is interned, so the caller's view need not
// outlive the call.
void StaticInfoStore::rename_entity(std::size_t entity, std::string_view name) {
    if (entity < entities_.size()) entities_[entity].name = names_.intern(name);
}

std::optional<std::string_view> StaticInfoStore::declaration_name_at(int selector, std::int32_t module_number,
                                                                     std::int32_t line) const {
    // Both line indexes use the same (module, line) key shape. A selector that names neither list
    // falls through to nullopt.
    const std::uint64_t key = pair_key(module_number, line);
    if (selector == kProcedureDeclarationList) {
        const std::size_t at = find_or_none(procedure_declarations_at_line_, key);
        if (at != kNoRecord) return declarations_[at].name;
    } else if (selector == kDataDeclarationList) {
        const std::size_t at = find_or_none(data_declarations_at_line_, key);
        if (at != kNoRecord) return data_declarations_[at].name;
    }
    return std::nullopt;
}

std::size_t StaticInfoStore::declaration_of_procedure(std::int32_t module_number,
                                                      std::int32_t procedure_number) const {
    return find_or_none(procedures_, pair_key(module_number, procedure_number));
}

std::size_t StaticInfoStore::innermost_namespace(std::size_t declaration) const {
    // Rejects a bad position before the cache is consulted, so invalid positions are never cached.
    if (declaration >= declarations_.size()) return kNoRecord;
    // With forced lookups the cache is neither read nor written, and each call rescans the
    // module's namespaces.
    const bool keep = !force_lookups();
    if (keep) {
        const auto cached = innermost_cache_.find(declaration);
        if (cached != innermost_cache_.end()) return cached->second;
    }
    const procedure_declaration& d = declarations_[declaration];
    std::size_t found = kNoRecord;
    // Lines and modules below 1 count as unknown, and the answer is kNoRecord.
    if (d.module_number >= 1 && d.line >= 1) {
        const auto it = module_namespaces_.find(d.module_number);
        if (it != module_namespaces_.end()) {
            for (const std::size_t candidate : it->second) {
                const entity_record& e = entities_[candidate];
                // Skips a namespace whose line range does not hold the declaration's line; both
                // ends are inclusive.
                if (e.first_line > d.line || e.last_line < d.line) continue;
                if (found == kNoRecord ||
                    (e.first_line > entities_[found].first_line && e.last_line < entities_[found].last_line)) {
                    found = candidate;
                }
            }
        }
    }
    // The answer is cached even when it is kNoRecord. Only cross_reference empties the cache, so
    // namespaces added later are seen only after it runs.
    if (keep) innermost_cache_.emplace(declaration, found);
    return found;
}

bool StaticInfoStore::loads_kind(std::int32_t kind, LoadMode mode) {
    if (mode == LoadMode::unit) {
        switch (kind) {
            case kUnitClassKind:
            case kUnitTypeKind:
            case kUnitNamespaceKind:
            case kUnitPackageKind:
            case kUnitProcedureDeclarationKind:
            case kUnitProcedureEntryKind:
            case kUnitDataDeclarationKind:
                return true;
            default:
                return false;
        }
    }
    // Set mode keeps only its three kinds; every other kind is reported as not loaded.
    return kind == kSetEntityKind || kind == kSetProcedureDeclarationKind || kind == kSetProcedureEntryKind;
}

void StaticInfoStore::load(const std::vector<glh_entry>& records, LoadMode mode, const LoadContextSource& context) {
    // Returning before context() is called means an empty load never creates a load context.
    if (records.empty()) return;
    LoadContext& ctx = context();
    for (const glh_entry& record : records) add(record, mode, ctx);
    // Only unit mode resolves right away; after set-mode loads the caller must call
    // cross_reference.
    if (mode == LoadMode::unit) cross_reference(ctx);
}

void StaticInfoStore::add(const glh_entry& record, LoadMode mode, LoadContext& context) {
    const std::int32_t kind = record.kind();
    if (mode == LoadMode::unit) {
        switch (kind) {
            case kUnitClassKind:
            case kUnitTypeKind: add_entity(record, kEntityClass, context); break;
            case kUnitNamespaceKind:
            case kUnitPackageKind: add_entity(record, kEntityNamespace, context); break;
            case kUnitProcedureDeclarationKind: add_declaration(record, context); break;
            case kUnitProcedureEntryKind: add_entry(record); break;
            case kUnitDataDeclarationKind: add_data_declaration(record); break;
            default: break;
        }
    } else {
        switch (kind) {
            // In set mode the entity kind is read from the record's own field instead of being
            // fixed by the record kind.
            case kSetEntityKind: add_entity(record, record.fields[kFieldSetEntityKind], context); break;
            case kSetProcedureDeclarationKind: add_declaration(record, context); break;
            case kSetProcedureEntryKind: add_entry(record); break;
            default: break;
        }
    }
}

void StaticInfoStore::add_entity(const glh_entry& record, std::int32_t kind, LoadContext& context) {
    // The value text is the name; an entry without one makes no entity.
    if (!record.value || record.value->empty()) {
        // Counts the record as passed over; nothing is appended and no indexes change.
        ++context.passed_over;
        return;
    }
    entity_record e;
    e.module_number = record.fields[kFieldModule];
    e.kind = kind;
    e.number = record.fields[kFieldNumber];
    e.first_line = record.fields[kFieldFirstLine];
    e.last_line = record.fields[kFieldLastLine];
    e.enclosing_number = record.fields[kFieldEnclosing];
    e.flags = flags_of(record.fields[kFieldAttributes]);
    // An anonymous entity's value is a placeholder; its name stays empty.
    if ((e.flags & kFlagAnonymous) == 0) e.name = names_.intern(*record.value);
    // Positions are indexes into entities_, taken before push_back, so they stay valid across
    // later appends.
    const std::size_t position = entities_.size();
    entities_.push_back(std::move(e));
    const entity_record& added = entities_.back();
    // A number used twice in a module refers to its first record.
    if (added.number > 0) context.entity_numbers.emplace(pair_key(added.module_number, added.number), position);
    module_entities_[added.module_number].push_back(position);
    // Only namespace-kind entities go into the per-module list that innermost_namespace scans.
    if (added.kind == kEntityNamespace) module_namespaces_[added.module_number].push_back(position);
}

void StaticInfoStore::add_declaration(const glh_entry& record, LoadContext& context) {
    procedure_declaration d;
    d.module_number = record.fields[kFieldModule];
    d.number = record.fields[kFieldNumber];
    d.line = record.fields[kFieldFirstLine];
    d.owner_number = record.fields[kFieldEnclosing];
    // A declaration without a value text keeps an empty name but is still added and indexed.
    if (record.value) d.name = names_.intern(*record.value);
    const std::size_t position = declarations_.size();
    declarations_.push_back(std::move(d));
    const procedure_declaration& added = declarations_.back();
    if (added.number > 0) {
        context.declaration_numbers.emplace(pair_key(added.module_number, added.number), position);
    }
    // Indexed by line even when the number is not positive. With two declarations on one line, the
    // first is kept because emplace does not replace.
    procedure_declarations_at_line_.emplace(pair_key(added.module_number, added.line), position);
}

void StaticInfoStore::add_entry(const glh_entry& record) {
    procedure_entry p;
    p.module_number = record.fields[kFieldModule];
    p.procedure_number = record.fields[kFieldProcedureNumber];
    p.declaration_number = record.fields[kFieldDeclarationNumber];
    p.declaration_module = record.fields[kFieldDeclarationModule];
    entries_.push_back(p);
}

void StaticInfoStore::add_data_declaration(const glh_entry& record) {
    data_declaration d;
    d.module_number = record.fields[kFieldModule];
    d.line = record.fields[kFieldFirstLine];
    if (record.value) d.name = names_.intern(*record.value);
    const std::size_t position = data_declarations_.size();
    data_declarations_.push_back(std::move(d));
    // Keyed by (module, line); as with procedure declarations, the first data declaration on a
    // line wins.
    data_declarations_at_line_.emplace(pair_key(data_declarations_.back().module_number, data_declarations_.back().line),
                                       position);
}

void StaticInfoStore::cross_reference(LoadContext& context) {
    // Resets the count because the passes below recount every reference over all records loaded so
    // far, not only the newest.
    context.dropped_references = 0;
    resolve_enclosing(context);
    resolve_declarations(context);
    // Cached innermost answers may predate entities added since, so they are all discarded.
    innermost_cache_.clear();
}

void StaticInfoStore::resolve_enclosing(LoadContext& context) {
    const std::size_t count = entities_.size();
    for (std::size_t i = 0; i < count; ++i) {
        entity_record& e = entities_[i];
        // Every link is recomputed from the stored number, so running the pass again gives the
        // same result.
        e.enclosing = kNoRecord;
        if (e.enclosing_number == 0) continue;
        const std::size_t target =
            e.enclosing_number > 0 ? find_or_none(context.entity_numbers, pair_key(e.module_number, e.enclosing_number))
                                   : kNoRecord;
        // A target that is missing, given by a negative number or the entity itself is counted as
        // dropped and left unlinked.
        if (target == kNoRecord || target == i) {
            ++context.dropped_references;
            continue;
        }
        e.enclosing = target;
    }

    // Walks up from every entity once. A link that closes a cycle, or that
    // would make a chain deeper than kMaxNesting, is dropped; every chain is
    // then finite and short.
    enum : unsigned char { unvisited, on_path, done };
    // A three-state walk: on_path marks entities on the chain being followed, and done marks those
    // whose depth is final. This lets each entity be walked only once.
    std::vector<unsigned char> state(count, unvisited);
    std::vector<int> depth(count, 0);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        if (state[start] == done) continue;
        path.clear();
        std::size_t at = start;
        // Stops at a root, at an entity already done, or at one on the current path, which means a
        // cycle.
        while (at != kNoRecord && state[at] == unvisited) {
            state[at] = on_path;
            path.push_back(at);
            at = entities_[at].enclosing;
        }
        // Example: 0 encloses-to 1 and 1 to 0. Starting at 0, the path is [0, 1] and the walk
        // returns to 0. The link of 1 is cut, making 1 a root with depth 0 and 0 depth 1.
        if (at != kNoRecord && state[at] == on_path) {
            // The last entity on the path points back into it.
            entities_[path.back()].enclosing = kNoRecord;
            ++context.dropped_references;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            entity_record& e = entities_[*it];
            // Walking the path backwards means the enclosing entity's depth is already final when
            // a child's depth is worked out.
            int d = e.enclosing == kNoRecord ? 0 : depth[e.enclosing] + 1;
            // A link that would reach kMaxNesting is cut and the entity becomes a root, so depths
            // restart from 0 below it.
            if (d >= kMaxNesting) {
                e.enclosing = kNoRecord;
                ++context.dropped_references;
                d = 0;
            }
            depth[*it] = d;
            state[*it] = done;
        }
    }
}

void StaticInfoStore::resolve_declarations(LoadContext& context) {
    // All chain heads and links are cleared first, because the chains are rebuilt in full.
    for (entity_record& e : entities_) e.first_declaration = kNoRecord;
    // Tail positions let each append cost constant time and keep each owner's chain in the order
    // of declarations_.
    std::vector<std::size_t> owner_tails(entities_.size(), kNoRecord);
    for (std::size_t i = 0; i < declarations_.size(); ++i) {
        procedure_declaration& d = declarations_[i];
        d.owner = kNoRecord;
        d.next = kNoRecord;
        d.first_entry = kNoRecord;
        if (d.owner_number == 0) continue;
        const std::size_t owner =
            d.owner_number > 0 ? find_or_none(context.entity_numbers, pair_key(d.module_number, d.owner_number))
                               : kNoRecord;
        if (owner == kNoRecord) {
            ++context.dropped_references;
            continue;
        }
        d.owner = owner;
        // The first declaration of an owner becomes the head; later ones are linked after the
        // current tail.
        if (owner_tails[owner] == kNoRecord) {
            entities_[owner].first_declaration = i;
        } else {
            declarations_[owner_tails[owner]].next = i;
        }
        owner_tails[owner] = i;
    }

    procedures_.clear();
    // The same head-and-tail scheme chains entries under their declarations, in the order of
    // entries_.
    std::vector<std::size_t> entry_tails(declarations_.size(), kNoRecord);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        procedure_entry& p = entries_[i];
        p.declaration = kNoRecord;
        p.next = kNoRecord;
        // A positive declaration_module says the declaration lives in another module; otherwise
        // the entry's own module is used.
        const std::int32_t module_number = p.declaration_module > 0 ? p.declaration_module : p.module_number;
        const std::size_t declaration =
            p.declaration_number > 0
                ? find_or_none(context.declaration_numbers, pair_key(module_number, p.declaration_number))
                : kNoRecord;
        if (declaration == kNoRecord) {
            ++context.dropped_references;
            continue;
        }
        p.declaration = declaration;
        if (entry_tails[declaration] == kNoRecord) {
            declarations_[declaration].first_entry = i;
        } else {
            entries_[entry_tails[declaration]].next = i;
        }
        entry_tails[declaration] = i;
        // Keyed by the entry's own module and procedure number. If two entries share that key, the
        // first one resolved is kept.
        procedures_.emplace(pair_key(p.module_number, p.procedure_number), declaration);
    }
}

void StaticInfoStore::release() {
    entities_.clear();
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back.
    entities_.shrink_to_fit();
    declarations_.clear();
    declarations_.shrink_to_fit();
    entries_.clear();
    entries_.shrink_to_fit();
    data_declarations_.clear();
    data_declarations_.shrink_to_fit();
    names_.clear();
    module_entities_.clear();
    module_namespaces_.clear();
    procedure_declarations_at_line_.clear();
    data_declarations_at_line_.clear();
    procedures_.clear();
    innermost_cache_.clear();
}

}  // namespace glh
