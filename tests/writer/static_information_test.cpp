// Static information in JSON descriptions: the records it becomes, and the
// descriptions refused with the place at fault.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "static_info/static_info_format.h"
#include "writer/glh_description.h"

using nlohmann::json;

namespace {

// The entries a library of that repository gets from its description.
std::vector<glh::EntrySpec> entries_of(const std::string& tag, const json& library, std::string* error = nullptr) {
    // Builds a description with one repository of the given tag holding just this library, so
    // error paths start at repositories[0].libraries[0].
    const json description = {{"repositories", {{{"tag", tag}, {"libraries", {library}}}}}};
    auto parsed = glh::parse_glh_description(description, error);
    // A refused description yields no entries, and the reason is left in error when one is passed.
    if (!parsed) return {};
    return parsed->repositories[0].libraries[0].entries;
}

std::vector<int> fields_of(const glh::EntrySpec& e, std::initializer_list<int> which) {
    std::vector<int> out;
    // The field constants are ints but index fields as size_t, hence the cast.
    for (const int f : which) out.push_back(e.fields[static_cast<std::size_t>(f)]);
    return out;
}

// One module block for module 3 holds four entities numbered 1 to 4 in list order, a procedure
// declared in class C and a data declaration. An in given as a qualified name is looked up by
// name, while one given as an integer is a zero-based position in entities.
const json kBlock = json::parse(R"([{ "module": 3,
    "entities": [
      {"kind": "class", "name": "C", "lines": [12, 20], "in": "n::m"},
      {"kind": "namespace", "name": "n", "lines": [1, 50]},
      {"kind": "namespace", "name": "m", "lines": [5, 30], "in": "n", "attributes": 64},
      {"kind": "struct", "lines": [40, 44], "in": 1} ],
    "procedures": [ {"name": "f", "line": 14, "in": "n::m::C", "procedure": 2, "bodies": [[4, 9]]} ],
    "declarations": [ {"name": "P", "line": 44} ] }])");

}  // namespace

TEST(StaticInformationDescription, UnitRecordsFollowTheGivenEntries) {
    const json library = {{"name", "u"}, {"entries", {{{"value", "given"}}}}, {"static_information", kBlock}};
    const auto entries = entries_of("glm", library);
    // The library's own entry comes first and the static information follows it. That makes 9
    // records: 1 given, 4 entities, the procedure declaration, 2 bodies and the data declaration.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0].value, "given");
    using glh::kFieldAttributes, glh::kFieldEnclosing, glh::kFieldFirstLine, glh::kFieldKind, glh::kFieldLastLine,
        glh::kFieldModule, glh::kFieldNumber;
    const std::initializer_list<int> entity_fields = {kFieldKind,     kFieldNumber,    kFieldModule,   kFieldFirstLine,
                                                      kFieldLastLine, kFieldAttributes, kFieldEnclosing};
    // C sits in n::m, and m is the third entity, so C's enclosing field is 3. Attributes that are
    // not given read as 0.
    EXPECT_EQ(fields_of(entries[1], entity_fields), (std::vector<int>{10, 1, 3, 12, 20, 0, 3}));
    EXPECT_EQ(entries[1].value, "C");
    EXPECT_FALSE(entries[1].key);
    // n has no in, so its enclosing field is 0.
    EXPECT_EQ(fields_of(entries[2], entity_fields), (std::vector<int>{11, 2, 3, 1, 50, 0, 0}));
    EXPECT_EQ(fields_of(entries[3], entity_fields), (std::vector<int>{11, 3, 3, 5, 30, 64, 2}));
    // The unnamed struct gives in as position 1, which is namespace n, numbered 2. It takes the
    // placeholder as its value and 0x1000 in its attributes.
    EXPECT_EQ(fields_of(entries[4], entity_fields), (std::vector<int>{10, 4, 3, 40, 44, 0x1000, 2}));
    EXPECT_EQ(entries[4].value, glh::kAnonymousPlaceholder);
    // The declaration, then its bodies.
    EXPECT_EQ(fields_of(entries[5], {kFieldKind, kFieldNumber, kFieldModule, kFieldFirstLine, kFieldEnclosing}),
              (std::vector<int>{40, 1, 3, 14, 1}));
    EXPECT_EQ(entries[5].value, "f");
    // The first body is procedure number 2 from the description, in module 3 with declaration
    // module 0. The pair [4, 9] gives a body in module 4 numbered 9 that names declaration 1 of
    // module 3.
    const std::initializer_list<int> body_fields = {kFieldKind, glh::kFieldModule, glh::kFieldProcedureNumber,
                                                    glh::kFieldDeclarationNumber, glh::kFieldDeclarationModule};
    EXPECT_EQ(fields_of(entries[6], body_fields), (std::vector<int>{41, 3, 2, 1, 0}));
    EXPECT_EQ(fields_of(entries[7], body_fields), (std::vector<int>{41, 4, 9, 1, 3}));
    // The data declaration keeps its module and line and carries its name as the value.
    EXPECT_EQ(fields_of(entries[8], {kFieldKind, kFieldModule, kFieldFirstLine}), (std::vector<int>{42, 3, 44}));
    EXPECT_EQ(entries[8].value, "P");
}

TEST(StaticInformationDescription, SetRecordsInAGlcRepositoryWithTheirNumbering) {
    json block = kBlock;
    // Declarations are removed because a GLC repository refuses them, as a case below shows.
    block[0].erase("declarations");
    // first_number shifts the numbering, so the entities become 20 to 23, and m, named in C's in,
    // becomes 22.
    block[0]["first_number"] = 20;
    block[0]["entities"][3]["in"] = {{"number", 7}};
    const auto entries = entries_of("glc", {{"name", "s"}, {"static_information", block}});
    // With no given entries, this leaves 4 entities, the procedure declaration and its 2 bodies.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(fields_of(entries[0], {glh::kFieldKind, glh::kFieldNumber, glh::kFieldSetEntityKind, glh::kFieldEnclosing}),
              (std::vector<int>{1, 20, 4, 22}));
    EXPECT_EQ(fields_of(entries[1], {glh::kFieldKind, glh::kFieldNumber, glh::kFieldSetEntityKind, glh::kFieldEnclosing}),
              (std::vector<int>{1, 21, 5, 0}));
    // An in given as an object with a number is copied as it stands, here 7, with no lookup.
    EXPECT_EQ(entries[3].fields[glh::kFieldEnclosing], 7);
    EXPECT_EQ(entries[4].fields[glh::kFieldKind], 30);
    EXPECT_EQ(entries[5].fields[glh::kFieldKind], 60);
    // The body names its declaration by number, and that numbering also starts from first_number.
    EXPECT_EQ(entries[5].fields[glh::kFieldDeclarationNumber], 20);
}

TEST(StaticInformationDescription, RefusedDescriptionsNameThePlace) {
    struct Case {
        const char* tag;
        json block;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"glm", json::parse(R"([{"module": 1, "entities": [{"kind": "enum", "lines": [1, 2]}]}])"),
         "static_information[0].entities[0].kind: expected class, struct, union, namespace, interface or package"},
        {"glm", json::parse(R"([{"module": 1, "entities": [{"kind": "class", "name": "C", "lines": [1, 2], "in": "n"}]}])"),
         "static_information[0].entities[0].in: no entity is named \"n\" in module 1"},
        {"glm", json::parse(R"([{"module": 1, "entities": [{"kind": "class", "name": "C", "lines": [1, 2], "in": 1}]}])"),
         "static_information[0].entities[0].in: 1 is past the last of 1 entities"},
        {"glm", json::parse(R"([{"module": 1, "procedures": [{"name": "f", "line": 1, "in": "C::D"}]}])"),
         "static_information[0].procedures[0].in: no entity is named \"C::D\" in module 1"},
        {"glm", json::parse(R"([{"module": 1, "entities": [{"kind": "class", "lines": [1]}]}])"),
         "static_information[0].entities[0].lines: expected [first, last]"},
        {"glm", json::parse(R"([{"entities": []}])"), "static_information[0]: missing member \"module\""},
        {"glm", json::parse(R"([{"module": 1, "first_number": 0}])"), "static_information[0].first_number: expected 1 or more"},
        {"glm", json::parse(R"([{"module": 1, "colour": 1}])"), "static_information[0]: unknown member \"colour\""},
        {"glc", json::parse(R"([{"module": 1, "declarations": [{"name": "P", "line": 3}]}])"),
         "static_information[0].declarations: data declarations are unit records; a GLC repository holds none"},
        {"glm", json::parse(R"({"module": 1})"), "static_information: expected an array of module blocks"},
    };
    // Every message names the failing member by its path from the description root, so the
    // expected text is prefixed with the library's path.
    for (const Case& c : cases) {
        std::string error;
        entries_of(c.tag, {{"name", "x"}, {"static_information", c.block}}, &error);
        EXPECT_EQ(error, std::string("repositories[0].libraries[0].") + c.error);
    }
    std::string error;
    // A library may hold static_information or raw_records but not both, and this error names the
    // library itself.
    entries_of("glm", {{"name", "x"}, {"raw_records", json::array()}, {"static_information", json::array()}}, &error);
    EXPECT_EQ(error, "repositories[0].libraries[0]: give either \"static_information\" or \"raw_records\", not both");
}

TEST(StaticInformationDescription, NamesResolveWhateverTheOrderAndCyclesResolveToNothing) {
    // c in a::b with b listed last; x and y enclose each other by position,
    // so neither has a qualified name to be found by.
    const json block = json::parse(R"([{"module": 1, "entities": [
        {"kind": "namespace", "name": "c", "lines": [3, 4], "in": "a::b"},
        {"kind": "namespace", "name": "a", "lines": [1, 9]},
        {"kind": "namespace", "name": "x", "lines": [1, 9], "in": 3},
        {"kind": "namespace", "name": "y", "lines": [1, 9], "in": 2},
        {"kind": "namespace", "name": "b", "lines": [2, 8], "in": "a"}]}])");
    const auto entries = entries_of("glm", {{"name", "x"}, {"static_information", block}});
    ASSERT_EQ(entries.size(), 5u);
    // c's in names b, which is listed last at position 4, so c's enclosing number is 5.
    EXPECT_EQ(entries[0].fields[glh::kFieldEnclosing], 5);
    // x and y give each other's positions, 3 and 2, which become numbers 4 and 3; the cycle is
    // accepted without error.
    EXPECT_EQ(entries[2].fields[glh::kFieldEnclosing], 4);
    EXPECT_EQ(entries[3].fields[glh::kFieldEnclosing], 3);
    json refers_to_cycle = block;
    // K becomes entities[5], and naming x as its enclosing entity is refused.
    refers_to_cycle[0]["entities"].push_back({{"kind", "class"}, {"name", "K"}, {"lines", {1, 2}}, {"in", "x"}});
    std::string error;
    entries_of("glm", {{"name", "x"}, {"static_information", refers_to_cycle}}, &error);
    EXPECT_EQ(error, "repositories[0].libraries[0].static_information[0].entities[5].in: no entity is named \"x\" in module 1");
}
