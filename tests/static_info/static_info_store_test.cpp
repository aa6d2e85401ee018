// The static-information store: what the loader makes of each record kind,
// how references are resolved (and dropped when unsound), and the lookups
// the scope model asks of the store.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "static_info/static_info_format.h"
#include "static_info/static_info_store.h"

using namespace glh;

namespace {

// Sets the kind field first and then every pair in fields at its own index, so a pair for
// kFieldKind in fields would override kind; key and value are stored only when given.
glh_entry rec(int kind, const std::map<int, int>& fields, std::optional<std::string> key = std::nullopt,
              std::optional<std::string> value = std::nullopt) {
    glh_entry e;
    e.fields[kFieldKind] = kind;
    for (const auto& [field, number] : fields) e.fields[static_cast<std::size_t>(field)] = number;
    e.key = std::move(key);
    e.value = std::move(value);
    return e;
}

// An entity record: number, module, first and last line, enclosing number.
glh_entry entity(int kind, int number, int module, int first, int last, int enclosing, const std::string& name,
                 int attributes = 0) {
    // The name goes in the value and the key stays empty, and attributes default to 0, which the
    // attribute test shows gives no flags.
    return rec(kind, {{kFieldNumber, number}, {kFieldModule, module}, {kFieldFirstLine, first},
                      {kFieldLastLine, last}, {kFieldEnclosing, enclosing}, {kFieldAttributes, attributes}},
               std::nullopt, name);
}

// The owner goes in the enclosing field, and no last line is set, so a declaration has one line
// only.
glh_entry declaration(int kind, int number, int module, int line, int owner, const std::string& name) {
    return rec(kind, {{kFieldNumber, number}, {kFieldModule, module}, {kFieldFirstLine, line}, {kFieldEnclosing, owner}},
               std::nullopt, name);
}

// Carries no key, value or number of its own; the tests pass a declaration_module of 0 for a body
// whose declaration is in the body's own module, and a nonzero one for a declaration in another
// module.
glh_entry body(int kind, int module, int procedure, int declaration, int declaration_module = 0) {
    return rec(kind, {{kFieldModule, module},
                      {kFieldProcedureNumber, procedure},
                      {kFieldDeclarationNumber, declaration},
                      {kFieldDeclarationModule, declaration_module}});
}

// Joins a store to the context it asks for while loading; asked counts the requests, and context
// stays empty until the first one.
struct Loaded {
    StaticInfoStore store;
    std::optional<LoadContext> context;
    int asked = 0;

    LoadContextSource source() {
        // The lambda captures this, so it reaches this Loaded object; it makes the context on the
        // first call and returns the same one afterwards, so every load shares one set of
        // counters.
        return [this]() -> LoadContext& {
            ++asked;
            if (!context) context.emplace();
            return *context;
        };
    }
    void load(const std::vector<glh_entry>& records, LoadMode mode = LoadMode::unit) {
        store.load(records, mode, source());
    }
};

// Length of the enclosing chain above an entity.
int chain_length(const StaticInfoStore& store, std::size_t at) {
    // Counts the links from the entity up its enclosing chain; the cap stops a cycle the loader
    // left from hanging the test, and a chain that hits it returns 1000001.
    int length = 0;
    for (std::size_t e = store.entities()[at].enclosing; e != kNoRecord; e = store.entities()[e].enclosing) {
        if (++length > 1000000) break;
    }
    return length;
}

}  // namespace

// Of ten records four stay: class and type kinds become classes, namespace and package kinds
// become namespaces. A key without a value, an empty value, kind 12, the set kind in unit mode and
// the kinds -3 and 999 give no entity, and passed_over counts two of them.
TEST(StaticInfoLoader, UnitKindsMakeClassesAndNamespacesAndTheRestIsPassedOver) {
    Loaded l;
    l.load({entity(kUnitClassKind, 1, 1, 1, 9, 0, "A"), entity(kUnitTypeKind, 2, 1, 1, 9, 0, "B"),
            entity(kUnitNamespaceKind, 3, 1, 1, 9, 0, "C"), entity(kUnitPackageKind, 4, 1, 1, 9, 0, "D"),
            rec(kUnitClassKind, {{kFieldNumber, 5}, {kFieldModule, 1}}, "a key, no value"),
            rec(kUnitClassKind, {{kFieldNumber, 6}, {kFieldModule, 1}}, "empty value", ""),
            entity(12, 7, 1, 1, 9, 0, "E"), entity(kSetEntityKind, 8, 1, 1, 9, 0, "F"), entity(-3, 9, 1, 1, 9, 0, "G"),
            entity(999, 10, 1, 1, 9, 0, "H")});
    const auto& e = l.store.entities();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].kind, kEntityClass);
    EXPECT_EQ(e[1].kind, kEntityClass);
    EXPECT_EQ(e[2].kind, kEntityNamespace);
    EXPECT_EQ(e[3].kind, kEntityNamespace);
    EXPECT_EQ(e[3].name, "D");
    // One request for the whole load, even though several records are dropped.
    EXPECT_EQ(l.context->passed_over, 2u);
    EXPECT_EQ(l.asked, 1);
}

// Each bit maps to one flag and the rest give none; for example 0x10d1 is 0x1000, 0x80, 0x40, 0x10
// and 0x1 together, so it gives all five flags.
TEST(StaticInfoLoader, AttributeBitsGiveTheFlags) {
    const std::vector<std::pair<int, std::uint32_t>> cases = {
        {0x1000, kFlagAnonymous}, {0x10, kFlagClass},       {0x1, kFlagDefinition},
        {0x40, kFlagTemplate},    {0x80, kFlagSystemHeader}, {0x2 | 0x4 | 0x8 | 0x20 | 0x100 | 0x800, 0},
        {0x10d1, kFlagAnonymous | kFlagClass | kFlagDefinition | kFlagTemplate | kFlagSystemHeader}};
    for (const auto& [bits, flags] : cases) {
        Loaded l;
        l.load({entity(kUnitNamespaceKind, 1, 1, 1, 2, 0, "n", bits)});
        ASSERT_EQ(l.store.entities().size(), 1u);
        // The hex manipulator makes a failure show the bits in the same form as the table.
        EXPECT_EQ(l.store.entities()[0].flags, flags) << std::hex << bits;
    }
}

// In set mode the kind comes from kFieldSetEntityKind as given, 7 included, and the unit class
// record is not read at all.
TEST(StaticInfoLoader, SetKindsCarryTheirEntityKindAndUnitKindsAreNotReadInSetMode) {
    Loaded l;
    glh_entry other = entity(kSetEntityKind, 1, 1, 1, 9, 0, "Enum");
    other.fields[kFieldSetEntityKind] = 7;
    glh_entry ns = entity(kSetEntityKind, 2, 1, 1, 9, 0, "N");
    ns.fields[kFieldSetEntityKind] = kEntityNamespace;
    l.load({other, ns, entity(kUnitClassKind, 3, 1, 1, 9, 0, "Unit")}, LoadMode::set);
    ASSERT_EQ(l.store.entities().size(), 2u);
    EXPECT_EQ(l.store.entities()[0].kind, 7);
    EXPECT_EQ(l.store.entities()[1].kind, kEntityNamespace);
}

// References are found by module and number, and the expected enclosing values are indexes into
// entities(): record 8 is at index 7, so inner keeps 7. Record 9 is in module 2, where no number 8
// exists, so it loses its link, as do the self link, 77 and -2.
TEST(StaticInfoLoader, UnsoundEnclosingReferencesAreDroppedAndSoundOnesKept) {
    Loaded l;
    l.load({
        entity(kUnitNamespaceKind, 1, 1, 1, 99, 1, "self"),
        entity(kUnitNamespaceKind, 2, 1, 1, 99, 3, "cycle_a"),
        entity(kUnitNamespaceKind, 3, 1, 1, 99, 4, "cycle_b"),
        entity(kUnitNamespaceKind, 4, 1, 1, 99, 2, "cycle_c"),
        entity(kUnitNamespaceKind, 5, 1, 1, 99, 77, "dangling"),
        entity(kUnitNamespaceKind, 6, 1, 1, 99, -2, "negative"),
        entity(kUnitNamespaceKind, 7, 1, 1, 99, 8, "inner"),
        entity(kUnitNamespaceKind, 8, 1, 1, 99, 0, "outer"),
        entity(kUnitNamespaceKind, 9, 2, 1, 99, 8, "other module"),  // 8 of module 2 is nothing
    });
    const auto& e = l.store.entities();
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].enclosing, kNoRecord);
    // One link of the cycle is dropped; the other two stay.
    int cycle_links = 0;
    for (std::size_t i = 1; i <= 3; ++i) cycle_links += e[i].enclosing != kNoRecord ? 1 : 0;
    EXPECT_EQ(cycle_links, 2);
    // With one of the three links gone, the longest chain left in the cycle has two links.
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_LE(chain_length(l.store, i), 2);
    EXPECT_EQ(e[4].enclosing, kNoRecord);
    EXPECT_EQ(e[5].enclosing, kNoRecord);
    EXPECT_EQ(e[6].enclosing, 7u);
    EXPECT_EQ(e[8].enclosing, kNoRecord);
}

// Record n names n-1 as its encloser and its lines lie within those of n-1, making one chain 3000
// deep; the deepest chain left is kMaxNesting - 1 links.
TEST(StaticInfoLoader, ChainsDeeperThanTheNestingLimitAreCut) {
    Loaded l;
    std::vector<glh_entry> records;
    // Each encloses the one before, listed innermost first.
    for (int n = 3000; n >= 1; --n) records.push_back(entity(kUnitNamespaceKind, n, 1, n, 100000 - n, n - 1, "n"));
    l.load(records);
    int deepest = 0;
    for (std::size_t i = 0; i < l.store.entities().size(); ++i) deepest = std::max(deepest, chain_length(l.store, i));
    EXPECT_EQ(deepest, kMaxNesting - 1);
}

TEST(StaticInfoLoader, ManyEntitiesAndLongNamesLoad) {
    Loaded l;
    std::vector<glh_entry> records;
    const std::string long_name(10000, 'q');
    // Every class after the first names number 1 as its encloser, so the last of them, at index
    // 99999, points at index 0.
    for (int n = 1; n <= 100000; ++n) records.push_back(entity(kUnitClassKind, n, 5, n, n, n > 1 ? 1 : 0, "c"));
    records.push_back(entity(kUnitClassKind, 100001, 5, 1, 2, 0, long_name));
    l.load(records);
    EXPECT_EQ(l.store.entities_of_module(5).size(), 100001u);
    EXPECT_EQ(l.store.entities().back().name, long_name);
    EXPECT_EQ(l.store.entities()[99999].enclosing, 0u);
    EXPECT_TRUE(l.store.entities_of_module(4).empty());
}

// Declarations chain from their owner in load order: K starts at f (index 0), whose next is g.
// Number 3 names owner 9, which does not exist, so its owner is dropped. The two bodies of f chain
// in load order too, the module 1 body before the module 3 body.
TEST(StaticInfoLoader, ProceduresChainUnderTheirOwnersAndBodiesUnderTheirDeclarations) {
    Loaded l;
    l.load({entity(kUnitClassKind, 1, 1, 1, 50, 0, "K"),
            declaration(kUnitProcedureDeclarationKind, 1, 1, 10, 1, "f"),
            declaration(kUnitProcedureDeclarationKind, 2, 1, 20, 1, "g"),
            declaration(kUnitProcedureDeclarationKind, 3, 1, 30, 9, "dangling owner"),
            body(kUnitProcedureEntryKind, 1, 4, 1), body(kUnitProcedureEntryKind, 3, 2, 1, 1),
            body(kUnitProcedureEntryKind, 1, 5, 2), body(kUnitProcedureEntryKind, 1, 6, 42)});
    const auto& s = l.store;
    const std::size_t first = s.entities()[0].first_declaration;
    ASSERT_EQ(first, 0u);
    EXPECT_EQ(s.declarations()[first].next, 1u);
    EXPECT_EQ(s.declarations()[1].next, kNoRecord);
    EXPECT_EQ(s.declarations()[2].owner, kNoRecord);
    // f has a body in module 1 and one in module 3.
    const std::size_t p = s.declarations()[0].first_entry;
    ASSERT_NE(p, kNoRecord);
    EXPECT_EQ(s.entries()[p].procedure_number, 4);
    ASSERT_NE(s.entries()[p].next, kNoRecord);
    EXPECT_EQ(s.entries()[s.entries()[p].next].module_number, 3);
    EXPECT_EQ(s.declaration_of_procedure(3, 2), 0u);
    EXPECT_EQ(s.declaration_of_procedure(1, 5), 1u);
    // Module 2 holds no body, so procedure 4 is found only in module 1.
    EXPECT_EQ(s.declaration_of_procedure(1, 6), kNoRecord);  // its declaration is nothing
    EXPECT_EQ(s.declaration_of_procedure(2, 4), kNoRecord);
    // At least the owner 9 and the declaration 42 count as dropped references.
    EXPECT_GE(l.context->dropped_references, 2u);
}

// Set records resolve against the unit records only in cross_reference: K then finds k at index 0
// as its encloser, g at index 1 as its first declaration, and the body of procedure 7 finds f of
// module 1.
TEST(StaticInfoLoader, CrossReferencingJoinsSetRecordsAndUnitRecords) {
    Loaded l;
    l.load({entity(kUnitNamespaceKind, 1, 1, 1, 50, 0, "k"),
            declaration(kUnitProcedureDeclarationKind, 1, 1, 10, 0, "f")});
    glh_entry set_class = entity(kSetEntityKind, 10, 1, 5, 20, 1, "K");
    set_class.fields[kFieldSetEntityKind] = kEntityClass;
    l.load({set_class, declaration(kSetProcedureDeclarationKind, 11, 1, 12, 10, "g"),
            body(kSetProcedureEntryKind, 2, 7, 1, 1)},
           LoadMode::set);
    // Before the pass the set records are not joined.
    EXPECT_EQ(l.store.entities()[1].enclosing, kNoRecord);
    EXPECT_EQ(l.store.declaration_of_procedure(2, 7), kNoRecord);
    // The context exists here only because the loads above asked for it.
    l.store.cross_reference(*l.context);
    EXPECT_EQ(l.store.entities()[1].enclosing, 0u);
    EXPECT_EQ(l.store.entities()[1].first_declaration, 1u);
    EXPECT_EQ(l.store.declaration_of_procedure(2, 7), 0u);
}

TEST(StaticInfoLookups, DeclarationsAtALineBySelector) {
    Loaded l;
    l.load({declaration(kUnitProcedureDeclarationKind, 1, 1, 10, 0, "proc"),
            declaration(kUnitDataDeclarationKind, 0, 1, 10, 0, "Point"),
            declaration(kUnitDataDeclarationKind, 0, 1, 10, 0, "second"),
            declaration(kUnitDataDeclarationKind, 0, 2, 11, 0, "")});
    const auto name = [&](int selector, int module, int line) {
        const std::optional<std::string_view> found = l.store.declaration_name_at(selector, module, line);
        return found ? std::string(*found) : std::string("(none)");
    };
    EXPECT_EQ(name(kProcedureDeclarationList, 1, 10), "proc");
    EXPECT_EQ(name(kDataDeclarationList, 1, 10), "Point");
    EXPECT_EQ(name(kDataDeclarationList, 1, 11), "(none)");
    EXPECT_EQ(name(kDataDeclarationList, 2, 11), "");
    EXPECT_EQ(name(3, 1, 10), "(none)");
}

TEST(StaticInfoLookups, InnermostNamespaceOfADeclaration) {
    Loaded l;
    l.load({entity(kUnitNamespaceKind, 1, 1, 1, 100, 0, "outer"),
            entity(kUnitNamespaceKind, 2, 1, 10, 50, 1, "middle"),
            entity(kUnitNamespaceKind, 3, 1, 20, 30, 2, "inner"),
            entity(kUnitNamespaceKind, 4, 1, 10, 40, 1, "same start"),  // starts no later than middle
            entity(kUnitNamespaceKind, 5, 1, 90, 80, 0, "reversed"),
            entity(kUnitClassKind, 6, 1, 24, 26, 0, "a class"),
            declaration(kUnitProcedureDeclarationKind, 1, 1, 25, 0, "in inner"),
            declaration(kUnitProcedureDeclarationKind, 2, 1, 35, 0, "in middle"),
            declaration(kUnitProcedureDeclarationKind, 3, 1, 85, 0, "in outer"),
            declaration(kUnitProcedureDeclarationKind, 4, 1, 200, 0, "outside"),
            declaration(kUnitProcedureDeclarationKind, 5, 0, 25, 0, "module 0"),
            declaration(kUnitProcedureDeclarationKind, 6, 1, 0, 0, "line 0"),
            declaration(kUnitProcedureDeclarationKind, 7, -1, 25, 0, "negative module")});
    const auto& s = l.store;
    EXPECT_EQ(s.innermost_namespace(0), 2u);
    EXPECT_EQ(s.innermost_namespace(0), 2u);  // kept
    EXPECT_EQ(s.innermost_namespace(1), 1u);
    EXPECT_EQ(s.innermost_namespace(2), 0u);
    for (std::size_t d = 3; d <= 6; ++d) EXPECT_EQ(s.innermost_namespace(d), kNoRecord) << d;
    // A declaration index past the end gives kNoRecord rather than failing.
    EXPECT_EQ(s.innermost_namespace(99), kNoRecord);
}

TEST(StaticInfoLookups, ReleaseEmptiesTheStore) {
    Loaded l;
    l.load({entity(kUnitNamespaceKind, 1, 1, 1, 100, 0, "n"), declaration(kUnitProcedureDeclarationKind, 1, 1, 5, 0, "f"),
            body(kUnitProcedureEntryKind, 1, 1, 1)});
    // After release every lookup behaves as on a store that was never loaded.
    l.store.release();
    EXPECT_TRUE(l.store.entities().empty());
    EXPECT_TRUE(l.store.declarations().empty());
    EXPECT_TRUE(l.store.entities_of_module(1).empty());
    EXPECT_EQ(l.store.declaration_of_procedure(1, 1), kNoRecord);
    EXPECT_FALSE(l.store.declaration_name_at(kProcedureDeclarationList, 1, 5));
    Loaded nothing;
    // A load of no records never asks for the context, so it is never made.
    nothing.load({});
    EXPECT_EQ(nothing.asked, 0);
}
