/*
 * Turns the JSON "static information" description into entry records, in two steps that must run
 * in order. parse_static_information checks each module block and builds StaticModuleSpec values.
 * static_information_entries then turns each block into EntrySpec records, with a
 * ReferenceResolver per block that maps enclosing references to numbers. Each check throws a
 * private Failure whose message starts with a JSON path, such as "s[0].entities[2].kind". Only the
 * two public functions catch it, so a failure at any depth discards all partial results and
 * becomes nullopt plus *error.
 */
#include "writer/static_information.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "static_info/static_info_format.h"

namespace glh {

namespace {

using json = nlohmann::json;

// For example, at("s[0].entities", 3) gives "s[0].entities[3]".
std::string at(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

struct Failure {
    std::string message;
};

// Failure is thrown only here and caught only by the two public functions, so the helpers can stop
// from any depth without returning error codes.
[[noreturn]] void fail(const std::string& path, const std::string& message) { throw Failure{path + ": " + message}; }

// Rejects non-objects and any member not in `names`. It does not check that members are present;
// required() does that.
void known_members(const json& object, const std::string& path, std::initializer_list<const char*> names) {
    if (!object.is_object()) fail(path, "expected an object");
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* name : names) known = known || it.key() == name;
        if (!known) fail(path, "unknown member \"" + it.key() + "\"");
    }
}

std::int32_t integer(const json& value, const std::string& path) {
    if (!value.is_number_integer()) fail(path, "expected an integer");
    // Tested before the signed read, because get<long long> on an unsigned value above the long
    // long range would wrap. For example, 18446744073709551615 would read as -1 and pass the range
    // check below. Non-integral numbers such as 1.5 already failed above.
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
        fail(path, "integer out of the 32-bit range");
    }
    const long long number = value.get<long long>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
        fail(path, "integer out of the 32-bit range");
    }
    return static_cast<std::int32_t>(number);
}

std::string text(const json& value, const std::string& path) {
    if (!value.is_string()) fail(path, "expected a string");
    return value.get<std::string>();
}

// Returns null for an absent member, which lets callers tell optional members apart with an
// if-initializer.
const json* member(const json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const json& required(const json& object, const char* name, const std::string& path) {
    const json* found = member(object, name);
    if (found == nullptr) fail(path, std::string("missing member \"") + name + "\"");
    return *found;
}

// Handles four shapes in turn. An absent value keeps the default-constructed reference. A string
// is a qualified name, and a non-negative integer is a zero-based entity position. An object
// {"number": n} is a literal number, used unchecked. A negative integer matches none of these and
// fails. Names and positions are resolved later by ReferenceResolver, so they may point at
// entities that come later in the list.
StaticReference reference(const json* value, const std::string& path) {
    StaticReference r;
    if (value == nullptr) return r;
    if (value->is_string()) {
        r.mode = StaticReference::Mode::name;
        r.name = value->get<std::string>();
        return r;
    }
    if (value->is_number_integer() && value->get<long long>() >= 0) {
        r.mode = StaticReference::Mode::position;
        r.position = value->get<std::size_t>();
        return r;
    }
    if (value->is_object()) {
        known_members(*value, path, {"number"});
        r.mode = StaticReference::Mode::number;
        r.number = integer(required(*value, "number", path), path + ".number");
        return r;
    }
    fail(path, "expected a qualified name, an entity position or {\"number\": n}");
}

// Entry kind of a unit entity record by its keyword, 0 when unknown.
std::int32_t unit_kind(const std::string& keyword) {
    if (keyword == "class" || keyword == "struct" || keyword == "union") return kUnitClassKind;
    if (keyword == "namespace") return kUnitNamespaceKind;
    if (keyword == "interface") return kUnitTypeKind;
    if (keyword == "package") return kUnitPackageKind;
    return 0;
}

StaticModuleSpec parse_module(const json& value, const std::string& path) {
    // Only "module" is required. A missing "first_number" keeps the StaticModuleSpec default; one
    // that is given must be 1 or more. Each list may be absent.
    known_members(value, path, {"module", "first_number", "entities", "procedures", "declarations"});
    StaticModuleSpec module;
    module.module = integer(required(value, "module", path), path + ".module");
    if (const json* first = member(value, "first_number")) {
        module.first_number = integer(*first, path + ".first_number");
        if (module.first_number < 1) fail(path + ".first_number", "expected 1 or more");
    }
    if (const json* entities = member(value, "entities")) {
        const std::string list_path = path + ".entities";
        if (!entities->is_array()) fail(list_path, "expected an array");
        for (std::size_t i = 0; i < entities->size(); ++i) {
            const json& e = (*entities)[i];
            const std::string e_path = at(list_path, i);
            known_members(e, e_path, {"kind", "name", "lines", "in", "attributes"});
            StaticEntitySpec entity;
            entity.kind = text(required(e, "kind", e_path), e_path + ".kind");
            // Checked here so that unit_kind never returns 0 inside append_module.
            if (unit_kind(entity.kind) == 0) {
                fail(e_path + ".kind", "expected class, struct, union, namespace, interface or package");
            }
            if (const json* name = member(e, "name")) entity.name = text(*name, e_path + ".name");
            const json& lines = required(e, "lines", e_path);
            // Needs exactly two integers. First and last are not compared with each other.
            if (!lines.is_array() || lines.size() != 2) fail(e_path + ".lines", "expected [first, last]");
            entity.first_line = integer(lines[0], e_path + ".lines[0]");
            entity.last_line = integer(lines[1], e_path + ".lines[1]");
            entity.in = reference(member(e, "in"), e_path + ".in");
            if (const json* bits = member(e, "attributes")) entity.attributes = integer(*bits, e_path + ".attributes");
            module.entities.push_back(std::move(entity));
        }
    }
    if (const json* procedures = member(value, "procedures")) {
        const std::string list_path = path + ".procedures";
        if (!procedures->is_array()) fail(list_path, "expected an array");
        for (std::size_t i = 0; i < procedures->size(); ++i) {
            const json& p = (*procedures)[i];
            const std::string p_path = at(list_path, i);
            known_members(p, p_path, {"name", "line", "in", "procedure", "bodies"});
            StaticProcedureSpec procedure;
            procedure.name = text(required(p, "name", p_path), p_path + ".name");
            procedure.line = integer(required(p, "line", p_path), p_path + ".line");
            procedure.in = reference(member(p, "in"), p_path + ".in");
            // The "procedure" shorthand adds a body in this block's own module, ahead of any
            // "bodies" entries.
            if (const json* number = member(p, "procedure")) {
                procedure.bodies.emplace_back(module.module, integer(*number, p_path + ".procedure"));
            }
            if (const json* bodies = member(p, "bodies")) {
                if (!bodies->is_array()) fail(p_path + ".bodies", "expected an array of [module, procedure]");
                for (std::size_t b = 0; b < bodies->size(); ++b) {
                    const json& body = (*bodies)[b];
                    const std::string b_path = at(p_path + ".bodies", b);
                    if (!body.is_array() || body.size() != 2) fail(b_path, "expected [module, procedure]");
                    procedure.bodies.emplace_back(integer(body[0], b_path + "[0]"), integer(body[1], b_path + "[1]"));
                }
            }
            module.procedures.push_back(std::move(procedure));
        }
    }
    if (const json* declarations = member(value, "declarations")) {
        const std::string list_path = path + ".declarations";
        if (!declarations->is_array()) fail(list_path, "expected an array");
        for (std::size_t i = 0; i < declarations->size(); ++i) {
            const json& d = (*declarations)[i];
            const std::string d_path = at(list_path, i);
            known_members(d, d_path, {"name", "line"});
            module.declarations.push_back(
                {text(required(d, "name", d_path), d_path + ".name"), integer(required(d, "line", d_path), d_path + ".line")});
        }
    }
    return module;
}

// Resolves the references of one module block to entity numbers (position
// + 1). A name names the first entity whose qualified name (its enclosing
// entities' names, then its own, joined by "::") is that name.
class ReferenceResolver {
public:
    // by_name_ maps each entity's own (last) name to its positions in ascending order. paths_
    // caches qualified names as they are computed. state_ is 0 for not visited, 1 while being
    // computed and 2 when done.
    explicit ReferenceResolver(const StaticModuleSpec& module)
        : module_(module), paths_(module.entities.size()), state_(module.entities.size(), 0) {
        for (std::size_t i = 0; i < module.entities.size(); ++i) by_name_[module.entities[i].name].push_back(i);
    }

    // 0 for no reference.
    std::int32_t number(const StaticReference& r, const std::string& where) {
        // A number is used verbatim and is not checked against the module. A position becomes
        // first_number + position; for example, first_number 10 and position 2 give 12. A name
        // becomes the number of the first entity whose qualified name matches.
        switch (r.mode) {
            case StaticReference::Mode::none: return 0;
            case StaticReference::Mode::number: return r.number;
            case StaticReference::Mode::position:
                if (r.position >= module_.entities.size()) {
                    fail(where, std::to_string(r.position) + " is past the last of " +
                                    std::to_string(module_.entities.size()) + " entities");
                }
                return to_number(r.position);
            case StaticReference::Mode::name: {
                const std::size_t found = find(r.name);
                if (found == kNone) fail(where, "no entity is named \"" + r.name + "\" in module " +
                                                    std::to_string(module_.module));
                return to_number(found);
            }
        }
        return 0;
    }

    // The number of the entity or procedure at a position.
    std::int32_t to_number(std::size_t position) const {
        // Added in long long so that a first_number near the 32-bit maximum cannot overflow before
        // the check.
        const long long number = static_cast<long long>(module_.first_number) + static_cast<long long>(position);
        if (number > std::numeric_limits<std::int32_t>::max()) fail("first_number", "numbers pass the 32-bit range");
        return static_cast<std::int32_t>(number);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // For "a::b::C" the candidates are the entities named "C", tried in position order. The first
    // whose full path is "a::b::C" wins. A bare "C" matches only a top-level C, because a nested
    // one has the path "a::C".
    std::size_t find(const std::string& qualified) {
        const std::size_t split = qualified.rfind("::");
        const std::string last = split == std::string::npos ? qualified : qualified.substr(split + 2);
        const auto it = by_name_.find(last);
        if (it == by_name_.end()) return kNone;
        for (const std::size_t candidate : it->second) {
            const std::optional<std::string>& p = path_of(candidate);
            if (p && *p == qualified) return candidate;
        }
        return kNone;
    }

    // The qualified name of an entity; none while it is being made (a cycle)
    // or when its reference names nothing.
    const std::optional<std::string>& path_of(std::size_t i) {
        // The empty result is static so it can be returned by reference like a cached entry.
        // paths_ is never resized, so references into it stay valid across the recursion.
        static const std::optional<std::string> none;
        if (state_[i] == 2) return paths_[i];
        if (state_[i] == 1) return none;
        state_[i] = 1;
        const StaticEntitySpec& e = module_.entities[i];
        std::optional<std::string> result;
        std::size_t parent = kNone;
        if (e.in.mode == StaticReference::Mode::position && e.in.position < module_.entities.size()) {
            parent = e.in.position;
        } else if (e.in.mode == StaticReference::Mode::name) {
            parent = find(e.in.name);
        }
        if (e.in.mode == StaticReference::Mode::none) {
            result = e.name;
        } else if (parent != kNone) {
            const std::optional<std::string>& prefix = path_of(parent);
            if (prefix) result = *prefix + "::" + e.name;
        }
        paths_[i] = std::move(result);
        state_[i] = 2;
        return paths_[i];
    }

    // Held by reference, so the resolver must not outlive the module it was built from.
    // append_module keeps it local for this reason.
    const StaticModuleSpec& module_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
    std::vector<std::optional<std::string>> paths_;
    std::vector<unsigned char> state_;
};

// Sets only the kind field; every other field keeps its EntrySpec default.
EntrySpec record(std::int32_t kind) {
    EntrySpec entry;
    entry.fields[kFieldKind] = kind;
    return entry;
}

// Emits all entities first. Then, for each procedure, it emits a declaration followed by that
// procedure's body records, and last come the data declarations. Entities and procedures are both
// numbered first_number + position; with first_number 1, entity 0 and procedure 0 are both number
// 1.
void append_module(const StaticModuleSpec& module, bool set_records, const std::string& path,
                   std::vector<EntrySpec>& out) {
    ReferenceResolver resolver(module);
    for (std::size_t i = 0; i < module.entities.size(); ++i) {
        const StaticEntitySpec& e = module.entities[i];
        const std::int32_t kind = unit_kind(e.kind);
        EntrySpec entry = record(set_records ? kSetEntityKind : kind);
        // Set records keep the unit kind in a separate field, narrowed to two values: namespace
        // and package become kEntityNamespace, and everything else becomes kEntityClass.
        if (set_records) {
            entry.fields[kFieldSetEntityKind] =
                kind == kUnitNamespaceKind || kind == kUnitPackageKind ? kEntityNamespace : kEntityClass;
        }
        entry.fields[kFieldNumber] = resolver.to_number(i);
        entry.fields[kFieldModule] = module.module;
        entry.fields[kFieldFirstLine] = e.first_line;
        entry.fields[kFieldLastLine] = e.last_line;
        // An unnamed entity gets the anonymous bit and the placeholder text, so its record never
        // carries an empty value.
        entry.fields[kFieldAttributes] = e.name.empty() ? (e.attributes | kBitAnonymous) : e.attributes;
        entry.fields[kFieldEnclosing] = resolver.number(e.in, at(path + ".entities", i) + ".in");
        entry.value = e.name.empty() ? std::string(kAnonymousPlaceholder) : e.name;
        out.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < module.procedures.size(); ++i) {
        const StaticProcedureSpec& p = module.procedures[i];
        const std::int32_t number = resolver.to_number(i);
        EntrySpec declaration = record(set_records ? kSetProcedureDeclarationKind : kUnitProcedureDeclarationKind);
        declaration.fields[kFieldNumber] = number;
        declaration.fields[kFieldModule] = module.module;
        declaration.fields[kFieldFirstLine] = p.line;
        declaration.fields[kFieldEnclosing] = resolver.number(p.in, at(path + ".procedures", i) + ".in");
        declaration.value = p.name;
        out.push_back(std::move(declaration));
        for (const auto& [body_module, procedure] : p.bodies) {
            EntrySpec body = record(set_records ? kSetProcedureEntryKind : kUnitProcedureEntryKind);
            body.fields[kFieldModule] = body_module;
            body.fields[kFieldProcedureNumber] = procedure;
            body.fields[kFieldDeclarationNumber] = number;
            // 0 means the body lives in the declaring module. Otherwise the field names the
            // declaring module.
            body.fields[kFieldDeclarationModule] = body_module == module.module ? 0 : module.module;
            out.push_back(std::move(body));
        }
    }
    // Checked after the entities and procedures are appended. The thrown Failure discards `out` as
    // a whole at the public caller.
    if (set_records && !module.declarations.empty()) {
        fail(path + ".declarations", "data declarations are unit records; a GLC repository holds none");
    }
    for (const StaticDeclarationSpec& d : module.declarations) {
        EntrySpec declaration = record(kUnitDataDeclarationKind);
        declaration.fields[kFieldModule] = module.module;
        declaration.fields[kFieldFirstLine] = d.line;
        declaration.value = d.name;
        out.push_back(std::move(declaration));
    }
}

}  // namespace

// Stops at the first bad member. *error is written only on failure.
std::optional<std::vector<StaticModuleSpec>> parse_static_information(const json& value, const std::string& path,
                                                                      std::string* error) {
    try {
        if (!value.is_array()) fail(path, "expected an array of module blocks");
        std::vector<StaticModuleSpec> modules;
        for (std::size_t i = 0; i < value.size(); ++i) modules.push_back(parse_module(value[i], at(path, i)));
        return modules;
    } catch (const Failure& f) {
        if (error != nullptr) *error = f.message;
        return std::nullopt;
    }
}

// Concatenates the records of all blocks in order. Each block gets its own resolver, so references
// resolve only within their own module block.
std::optional<std::vector<EntrySpec>> static_information_entries(const std::vector<StaticModuleSpec>& modules,
                                                                 bool set_records, const std::string& path,
                                                                 std::string* error) {
    try {
        std::vector<EntrySpec> entries;
        for (std::size_t i = 0; i < modules.size(); ++i) append_module(modules[i], set_records, at(path, i), entries);
        return entries;
    } catch (const Failure& f) {
        if (error != nullptr) *error = f.message;
        return std::nullopt;
    }
}

}  // namespace glh
