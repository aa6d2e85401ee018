// The scope model built from GLH files: namespaces and classes with their
// qualified names, ranges and procedures, the searches, and the class and
// namespace filters applied to violations.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "entry_points_fixture.h"
#include "filters/scope_model.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"
#include "glhreader.h"

using namespace glh::test;
using nlohmann::json;

namespace {

// shapes.cpp is module 1 and draw.cpp module 2. The module numbers in the static records and
// violations below refer to these files.
const std::vector<FileSpec> kFiles = {{"src/shapes.cpp", 1, 6}, {"src/draw.cpp", 2, 6}};

// Module 1 lists a class before the namespaces that hold it, reopens geo,
// and has an anonymous struct named by the declaration on its closing line;
// module 2 reopens geo and geo::shapes, defines geo::Shape a second time and
// builds a::b::c with b after c.
const json kShapesStatic = json::parse(R"([
  { "module": 1,
    "entities": [
      {"kind": "class", "name": "Circle", "lines": [12, 20], "in": "geo::shapes"},
      {"kind": "namespace", "name": "geo", "lines": [1, 50]},
      {"kind": "namespace", "name": "shapes", "lines": [5, 30], "in": "geo"},
      {"kind": "class", "name": "Shape", "lines": [32, 45], "in": "geo"},
      {"kind": "struct", "lines": [46, 49], "in": "geo"},
      {"kind": "namespace", "name": "geo", "lines": [60, 80]},
      {"kind": "class", "name": "Inner", "lines": [14, 18], "in": 0}
    ],
    "procedures": [
      {"name": "area", "line": 34, "in": "geo::Shape", "procedure": 1},
      {"name": "radius", "line": 15, "in": "geo::shapes::Circle", "procedure": 2},
      {"name": "helper", "line": 65, "bodies": [[2, 3]]}
    ],
    "declarations": [ {"name": "Point", "line": 49} ] } ])");

const json kDrawStatic = json::parse(R"([
  { "module": 2,
    "entities": [
      {"kind": "namespace", "name": "geo", "lines": [1, 20]},
      {"kind": "namespace", "name": "shapes", "lines": [2, 10], "in": "geo"},
      {"kind": "class", "name": "Shape", "lines": [12, 18], "in": "geo"},
      {"kind": "namespace", "name": "a", "lines": [30, 90]},
      {"kind": "namespace", "name": "c", "lines": [50, 60], "in": "a::b"},
      {"kind": "namespace", "name": "b", "lines": [40, 80], "in": "a"}
    ],
    "procedures": [ {"name": "draw", "line": 14, "in": "geo::Shape", "procedure": 4} ] } ])");

// A GLM unit library: a file name with its static records.
json unit_library(const std::string& name, const json& static_information) {
    return {{"name", name}, {"static_information", static_information}};
}

// Violations: rule n of C++ at the line and procedure given.
ViolationSpec at(int module, int rule, int line) { return {module, rule, 'S', line, line, 0, 6}; }

std::vector<RuleSpec> rules(int count) {
    std::vector<RuleSpec> all;
    // Rules 1 to count all carry the letter 'S', so rule n's identifier reads "n S", as the
    // entry-point test expects.
    for (int n = 1; n <= count; ++n) all.push_back({n, 'S', " rule"});
    return all;
}

json shapes_analysis(const std::string& set_name = "shapes") {
    return glh_description(
        {repository("glt", {file_information_library(set_name, kFiles)}),
         repository("glc", {set_files_library(set_name, kFiles)}),
         repository("glm", {unit_library("src/shapes.cpp", kShapesStatic), unit_library("src/draw.cpp", kDrawStatic)}),
         repository("glq", {penalty_library("$$VANT_CPP_PENALTIES$$", rules(12)),
                            results_library(set_name, {{"area", 1, 1, {at(1, 1, 34)}},
                                                       {"radius", 1, 2, {at(1, 2, 15)}},
                                                       {"main", 1, 5, {at(1, 3, 32), at(1, 4, 45), at(1, 5, 31),
                                                                       at(1, 6, 46)}},
                                                       {"draw", 2, 4, {at(2, 7, 90)}},
                                                       {"helper", 2, 3, {at(2, 8, 95)}},
                                                       {"other", 2, 6, {at(2, 9, 15)}},
                                                       {"free", 2, 8, {at(2, 10, 120)}}})})});
}

// Reads until read_violation stops returning 1 and keeps the leading number of each rule
// identifier, so "2 S" gives 2.
std::vector<int> rules_read(glh::Reader& reader) {
    std::vector<int> read;
    violation_record record;
    while (reader.read_violation(&record) == 1) read.push_back(std::stoi(record.rule_identifier));
    return read;
}

class ScopeModelTest : public ::testing::Test {
protected:
    // The fixture file is written once for the whole suite.
    static void SetUpTestSuite() { path_ = new std::string(write_glh_fixture(shapes_analysis())); }
    static void TearDownTestSuite() { delete path_; }
    static const std::string& path() { return *path_; }

    // Each test builds its own model from the shared file.
    std::unique_ptr<glh::ScopeModel> model_ = glh::build_scope_model(path().c_str());

private:
    static std::string* path_;
};

std::string* ScopeModelTest::path_ = nullptr;

}  // namespace

TEST_F(ScopeModelTest, ReopenedNamespacesGatherTheirBlocksAndNestedOnesKeepTheFirst) {
    const glh::namespace_scope* geo = model_->find_namespace("geo");
    ASSERT_NE(geo, nullptr);
    EXPECT_TRUE(model_->namespace_contains(*geo, 1, 1));
    EXPECT_TRUE(model_->namespace_contains(*geo, 1, 70));
    EXPECT_FALSE(model_->namespace_contains(*geo, 1, 55));
    EXPECT_TRUE(model_->namespace_contains(*geo, 2, 20));
    EXPECT_FALSE(model_->namespace_contains(*geo, 2, 21));

    const glh::namespace_scope* shapes = model_->find_namespace("geo::shapes");
    ASSERT_NE(shapes, nullptr);
    ASSERT_EQ(geo->children.size(), 1u);
    EXPECT_EQ(geo->children[0].get(), shapes);
    EXPECT_TRUE(model_->namespace_contains(*shapes, 1, 5));
    EXPECT_FALSE(model_->namespace_contains(*shapes, 2, 5));  // module 2's block came second
    // origin records the GLH file the scope was built from.
    EXPECT_EQ(shapes->origin, path());
}

TEST_F(ScopeModelTest, NamesAreQualifiedAndMatchExactly) {
    // Class names are fully qualified. Inner takes Circle's name because its "in" of 0 points at
    // Circle, the module's first entity. The unnamed struct is found as geo::Point.
    for (const char* name : {"geo::shapes::Circle", "geo::shapes::Circle::Inner", "geo::Shape", "geo::Point"}) {
        EXPECT_NE(model_->find_class(name), nullptr) << name;
    }
    // Matching is exact and case-sensitive: a partial name, another case, a trailing "::" or an
    // unqualified name finds nothing.
    for (const char* name : {"Circle", "geo::shape", "GEO::Shape", "geo::", "", "shapes"}) {
        EXPECT_EQ(model_->find_class(name), nullptr) << name;
    }
    EXPECT_EQ(model_->find_class(nullptr), nullptr);
    // a::b::c is found even though c's record comes before b's in module 2.
    for (const char* name : {"a", "a::b", "a::b::c"}) EXPECT_NE(model_->find_namespace(name), nullptr) << name;
    for (const char* name : {"b", "c", "a::c", "shapes", "Geo"}) EXPECT_EQ(model_->find_namespace(name), nullptr) << name;
}

TEST_F(ScopeModelTest, ClassDefinedInTwoModulesIsOneScopeWithTheProceduresOfBoth) {
    const glh::class_scope* shape = model_->find_class("geo::Shape");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->module_number, 1);
    EXPECT_EQ(shape->first_line, 32);
    EXPECT_EQ(shape->last_line, 45);
    EXPECT_EQ(model_->find_namespace("geo")->classes.items.size(), 2u);  // Shape and Point
    // class_has_procedure takes a procedure number and then a module. area is procedure 1 of
    // module 1 and draw is procedure 4 of module 2, and each matches only with its own module.
    EXPECT_TRUE(model_->class_has_procedure(*shape, 1, 1));
    EXPECT_TRUE(model_->class_has_procedure(*shape, 4, 2));
    EXPECT_FALSE(model_->class_has_procedure(*shape, 4, 1));
    EXPECT_FALSE(model_->class_has_procedure(*shape, 2, 1));  // Circle's
    // Module 0 stands for the class's own module.
    EXPECT_TRUE(model_->class_has_procedure(*shape, 1, 0));
    // draw is not in module 1, the class's own module, so module 0 does not find it.
    EXPECT_FALSE(model_->class_has_procedure(*shape, 4, 0));
}

TEST_F(ScopeModelTest, AnonymousClassIsNamedByTheDeclarationOnItsClosingLine) {
    const glh::class_scope* point = model_->find_class("geo::Point");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->first_line, 46);
    EXPECT_EQ(point->last_line, 49);
}

TEST(ScopeModel, WithoutAPathSetsOrFilesTheModelIsEmpty) {
    // An empty path, a file list with no files, a file that does not exist and a null path all
    // give an empty model, never null.
    const std::vector<FileSpec> none;
    const std::string no_files = write_glh_fixture(
        glh_description({repository("glt", {file_information_library("s", none)}),
                         repository("glm", {unit_library("x.cpp", kShapesStatic)})}));
    const std::string not_glh = glh_fixture_path("missing.glh");
    for (const std::string& path : {std::string(), no_files, not_glh}) {
        auto model = glh::build_scope_model(path.c_str());
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->namespaces().empty());
        EXPECT_TRUE(model->classes().items.empty());
    }
    EXPECT_NE(glh::build_scope_model(nullptr), nullptr);
}

TEST(ScopeModel, EntitiesOfModulesOutsideTheFirstSetAreLeftOut) {
    // Only draw.cpp, module 2, is in the set. Shape is therefore defined by module 2, and Point,
    // which only module 1 has, is left out.
    const std::vector<FileSpec> only_draw = {{"src/draw.cpp", 2, 6}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", only_draw)}),
         repository("glm", {unit_library("src/shapes.cpp", kShapesStatic), unit_library("src/draw.cpp", kDrawStatic)})}));
    auto model = glh::build_scope_model(path.c_str());
    const glh::class_scope* shape = model->find_class("geo::Shape");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->module_number, 2);
    EXPECT_EQ(model->find_class("geo::Point"), nullptr);
}

// A namespace whose enclosing entity is a class cannot be placed in the
// namespace tree; the class around it (at top level, or itself inside a
// namespace) stays a class and never becomes a namespace.
TEST(ScopeModel, ANamespaceInsideAClassLeavesTheClassAClass) {
    const std::vector<FileSpec> files = {{"odd.cpp", 1, 6}};
    // in_outer is enclosed by the top-level class Outer, and in_k by the class K inside namespace
    // a. Both namespaces are dropped, so a keeps no children.
    const json unit = json::parse(R"([{ "module": 1,
        "entities": [ {"kind": "class", "name": "Outer", "lines": [1, 20]},
                      {"kind": "namespace", "name": "in_outer", "lines": [5, 10], "in": "Outer"},
                      {"kind": "namespace", "name": "a", "lines": [30, 80]},
                      {"kind": "class", "name": "K", "lines": [32, 60], "in": "a"},
                      {"kind": "namespace", "name": "in_k", "lines": [40, 50], "in": "a::K"} ] }])");
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glm", {unit_library("odd.cpp", unit)})}));
    auto model = glh::build_scope_model(path.c_str());
    ASSERT_NE(model, nullptr);
    for (const char* name : {"Outer", "a::K"}) {
        EXPECT_NE(model->find_class(name), nullptr) << name;
        EXPECT_EQ(model->find_namespace(name), nullptr) << name;
    }
    for (const char* name : {"Outer::in_outer", "a::K::in_k", "in_outer", "in_k"}) {
        EXPECT_EQ(model->find_namespace(name), nullptr) << name;
    }
    ASSERT_EQ(model->namespaces().size(), 1u);
    EXPECT_EQ(model->namespaces()[0]->name, "a");
    EXPECT_TRUE(model->namespaces()[0]->children.empty());
}

// Without file information the sets come from the GLC repository, and its
// set records join the unit records: here a body in module 2 of a procedure
// that module 1 declares in class k::K.
TEST(ScopeModel, SetRecordsJoinTheUnitRecordsWhenTheSetsComeFromTheFileList) {
    const std::vector<FileSpec> files = {{"k.cpp", 1, 6}, {"m.cpp", 2, 6}};
    const json unit = json::parse(R"([{ "module": 1,
        "entities": [ {"kind": "namespace", "name": "k", "lines": [1, 40]},
                      {"kind": "class", "name": "K", "lines": [2, 20], "in": "k"} ] }])");
    // f's body [2, 7] makes it procedure 7 of module 2, so namespace k holds procedure 7 only for
    // module 2.
    const json set = json::parse(R"([{ "module": 1, "first_number": 10,
        "entities": [ {"kind": "class", "name": "L", "lines": [22, 30], "in": {"number": 1}} ],
        "procedures": [ {"name": "f", "line": 25, "bodies": [[2, 7]]} ] }])");
    // The set's static records ride on the GLC set library. No GLT file information is given, so
    // the sets come from GLC.
    json glc_set = set_files_library("s", files);
    glc_set["static_information"] = set;
    const std::string path = write_glh_fixture(
        glh_description({repository("glc", {glc_set}), repository("glm", {unit_library("k.cpp", unit)})}));
    auto model = glh::build_scope_model(path.c_str());
    // The set entity refers to its enclosing entity by the number of the
    // unit record (1: namespace k).
    ASSERT_NE(model->find_class("k::L"), nullptr);
    ASSERT_NE(model->find_class("k::K"), nullptr);
    const glh::namespace_scope* k = model->find_namespace("k");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(model->namespace_has_procedure(*k, 7, 2));  // declared at line 25 of module 1, inside k
    EXPECT_FALSE(model->namespace_has_procedure(*k, 7, 1));
}

// ---------------------------------------------------------------------------
// The filters on read_violation

TEST_F(ScopeModelTest, ClassFilterKeepsItsLinesBothBoundsIncludedAndItsProcedures) {
    glh::Reader reader;
    // init_for_file gives 1 on success, and set_class_filter gives 0 when the class is known and
    // added.
    ASSERT_EQ(reader.init_for_file(path().c_str(), "shapes"), 1);
    ASSERT_EQ(reader.set_class_filter("geo::Shape"), 0);
    // 34, 32 and 45 lie within module 1's Shape; 7 is in draw, a procedure
    // of the Shape of module 2; 9 lies in module 2's Shape lines, which are
    // not the defining entity's.
    EXPECT_EQ(rules_read(reader), (std::vector<int>{1, 3, 4, 7}));
}

TEST_F(ScopeModelTest, SelectedClassesAreAlternatives) {
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path().c_str(), "shapes"), 1);
    ASSERT_EQ(reader.set_class_filter("geo::Point"), 0);
    ASSERT_EQ(reader.set_class_filter("geo::shapes::Circle::Inner"), 0);
    EXPECT_EQ(rules_read(reader), (std::vector<int>{2, 6}));
}

TEST_F(ScopeModelTest, NamespaceFilterKeepsItsBlocksAndItsProcedures) {
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path().c_str(), "shapes"), 1);
    ASSERT_EQ(reader.set_namespace_filter("geo"), 0);
    // 7 through the class Shape, 8 through helper's declaration in geo's
    // second block of module 1; 10 lies outside every block of geo.
    EXPECT_EQ(rules_read(reader), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    glh::Reader nested;
    ASSERT_EQ(nested.init_for_file(path().c_str(), "shapes"), 1);
    ASSERT_EQ(nested.set_namespace_filter("geo::shapes"), 0);
    EXPECT_EQ(rules_read(nested), (std::vector<int>{2}));
}

TEST_F(ScopeModelTest, ClassAndNamespaceFiltersMustBothPass) {
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path().c_str(), "shapes"), 1);
    ASSERT_EQ(reader.set_namespace_filter("geo::shapes"), 0);
    ASSERT_EQ(reader.set_class_filter("geo::Shape"), 0);
    // No violation lies in both geo::shapes and geo::Shape, so nothing passes.
    EXPECT_TRUE(rules_read(reader).empty());
}

TEST_F(ScopeModelTest, SelectionsGiveZeroWhenAddedTwoForAnUnknownNameAndKeepTheModel) {
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path().c_str(), "shapes"), 1);
    // Unknown names give 2 and add nothing. The first call builds the model, and later calls reuse
    // it, as the unchanged pointer shows.
    EXPECT_EQ(reader.set_class_filter("geo::shape"), 2);
    ASSERT_NE(reader.scope_model(), nullptr);
    const glh::ScopeModel* built = reader.scope_model();
    EXPECT_EQ(reader.set_namespace_filter("shapes"), 2);
    EXPECT_EQ(reader.set_class_filter(nullptr), 2);
    EXPECT_EQ(reader.set_namespace_filter(""), 2);
    // A 100000-character name is simply unknown.
    EXPECT_EQ(reader.set_class_filter(std::string(100000, 'x').c_str()), 2);
    EXPECT_EQ(reader.scope_model(), built);
    // Nothing was added: every violation is read.
    EXPECT_EQ(rules_read(reader).size(), 10u);
}

TEST(ScopeModel, AfterAResetTheModelIsBuiltAgainFromThePathNamedThen) {
    const std::string first = write_glh_fixture(shapes_analysis(), "first");
    json other = shapes_analysis("other");
    // Repository 2 is glm and library 0 is shapes.cpp, whose entity 3 is Shape. Renaming it to
    // Form and moving area into geo::Form leaves geo::Shape only in module 2.
    json& renamed = other["repositories"][2]["libraries"][0]["static_information"][0];
    renamed["entities"][3]["name"] = "Form";
    renamed["procedures"][0]["in"] = "geo::Form";
    const std::string second = write_glh_fixture(other, "second");

    glh::Reader reader;
    // No path yet: an empty model.
    EXPECT_EQ(reader.set_class_filter("geo::Shape"), 2);
    reader.reset();
    ASSERT_EQ(reader.init_for_file(first.c_str(), "shapes"), 1);
    EXPECT_EQ(reader.set_class_filter("geo::Shape"), 0);
    // The model stays with the file it was built from.
    ASSERT_EQ(reader.init_for_file(second.c_str(), "other"), 1);
    // Form is unknown because the model was built from the first file, and init_for_file alone
    // does not rebuild it.
    EXPECT_EQ(reader.set_class_filter("geo::Form"), 2);
    // reset gives 1 and drops the model, so the next filter builds a new one from the file named
    // at that time.
    EXPECT_EQ(reader.reset(), 1);
    EXPECT_EQ(reader.scope_model(), nullptr);
    ASSERT_EQ(reader.init_for_file(second.c_str(), "other"), 1);
    EXPECT_EQ(reader.set_class_filter("geo::Form"), 0);
    EXPECT_EQ(reader.set_class_filter("geo::Shape"), 0);  // module 2 still defines it
    EXPECT_EQ(rules_read(reader), (std::vector<int>{1, 3, 4, 7, 9}));
}

TEST(ScopeModel, EntryPointsSelectOnTheProcessReader) {
    const std::string path = write_glh_fixture(shapes_analysis());
    replace_process_reader();
    ASSERT_EQ(init_glh_reading_for_file(path.c_str(), "shapes"), 1);
    EXPECT_EQ(set_class_filter("geo::Nothing"), 2);
    EXPECT_EQ(set_namespace_filter(nullptr), 2);
    EXPECT_EQ(set_class_filter("geo::shapes::Circle"), 0);
    violation_record record;
    ASSERT_EQ(read_violation(&record), 1);
    EXPECT_STREQ(record.rule_identifier, "2 S");
    EXPECT_EQ(read_violation(&record), 0);
    EXPECT_EQ(reset_glh_reading(), 1);
}

// ---------------------------------------------------------------------------
// Damaged static information

namespace {

// A unit entity record written field by field: kind, number, module, first
// and last line, enclosing number.
json raw_entity(int kind, int number, int module, int first, int last, int enclosing, const std::string& name) {
    return {{"fields", {{"0", number}, {"1", module}, {"2", first}, {"3", kind}, {"5", last}, {"7", enclosing}}},
            {"value", name}};
}

}  // namespace

TEST(ScopeModel, DamagedStaticInformationGivesAModelOfWhatIsSound) {
    // neg.cpp carries module -4, which the Negative class below uses.
    const std::vector<FileSpec> files = {{"d.cpp", 1, 6}, {"neg.cpp", -4, 6}};
    const std::string long_name(10000, 'N');
    // Kind 11 makes a namespace and kind 10 a class. n encloses Good and Reversed, and the two
    // long-named records nest a 10000-character class in a 10000-character namespace.
    json entries = json::array({
        raw_entity(11, 1, 1, 1, 100, 0, "n"),
        raw_entity(10, 2, 1, 10, 20, 1, "Good"),
        raw_entity(10, 3, 1, 30, 40, 3, "Self"),            // encloses itself
        raw_entity(10, 4, 1, 30, 40, 5, "CycleA"),          // 4 -> 5 -> 4
        raw_entity(10, 5, 1, 30, 40, 4, "CycleB"),
        raw_entity(10, 6, 1, 30, 40, 99, "Dangling"),       // 99 is nothing
        raw_entity(10, 7, 1, 60, 50, 1, "Reversed"),        // first > last
        raw_entity(11, 8, 1, 1, 5, 0, long_name),
        raw_entity(10, 9, 1, 2, 3, 8, long_name),
        raw_entity(10, 10, -4, 1, 9, 0, "Negative"),
        raw_entity(77, 11, 1, 1, 9, 0, "UnknownKind"),
        {{"fields", {{"0", 12}, {"1", 1}, {"3", 10}, {"7", 1}}}, {"key", "NoValue"}},
        raw_entity(10, 13, 1, 70, 71, 1, ""),
    });
    // A second library whose last entry runs past its records: it is passed
    // over, the first is read.
    json broken = {{"name", "broken.cpp"},
                   {"header", {3, 0, 0, 0, 0, 0, 3, 0}},
                   {"entries", json::array({raw_entity(10, 1, 1, 1, 9, 0, "FromBroken"),
                                            {{"fields", {{"3", 10}}}, {"value", std::string(1500, 'v')},
                                             {"span", 5}, {"records", 2}}})}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}),
         repository("glm", {{{"name", "d.cpp"}, {"entries", entries}}, broken})}));
    auto model = glh::build_scope_model(path.c_str());
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->find_class("n::Good"), nullptr);
    // Dropped references leave the classes at top level.
    for (const char* name : {"Self", "Dangling"}) EXPECT_NE(model->find_class(name), nullptr) << name;
    // Of the two classes in the cycle, at least one is kept at top level.
    EXPECT_TRUE(model->find_class("CycleA") != nullptr || model->find_class("CycleB") != nullptr);
    const glh::class_scope* reversed = model->find_class("n::Reversed");
    ASSERT_NE(reversed, nullptr);
    EXPECT_FALSE(model->class_accepts(*reversed, {1, 0, 55}));
    // Long names are kept whole: 10000 characters alone, 20002 once qualified.
    EXPECT_NE(model->find_namespace(long_name.c_str()), nullptr);
    EXPECT_NE(model->find_class((long_name + "::" + long_name).c_str()), nullptr);
    EXPECT_NE(model->find_class("Negative"), nullptr);
    // The unknown kind, the record with no value and every entry of the broken library are not
    // loaded.
    for (const char* name : {"UnknownKind", "NoValue", "FromBroken"}) EXPECT_EQ(model->find_class(name), nullptr) << name;
}

TEST(ScopeModel, HundredThousandClassesInOneModule) {
    const std::vector<FileSpec> files = {{"big.cpp", 3, 6}};
    json module = {{"module", 3}, {"entities", json::array({{{"kind", "namespace"}, {"name", "big"}, {"lines", {1, 1000000}}}})}};
    for (int n = 1; n <= 100000; ++n) {
        module["entities"].push_back({{"kind", "class"}, {"name", "C" + std::to_string(n)}, {"lines", {n, n}}, {"in", 0}});
    }
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}),
         repository("glm", {unit_library("big.cpp", json::array({module}))})}));
    auto model = glh::build_scope_model(path.c_str());
    ASSERT_EQ(model->namespaces().size(), 1u);
    EXPECT_EQ(model->namespaces()[0]->classes.items.size(), 100000u);
    const glh::class_scope* last = model->find_class("big::C100000");
    ASSERT_NE(last, nullptr);
    // The last class accepts its own line in module 3.
    EXPECT_TRUE(model->class_accepts(*last, {3, 0, 100000}));
}

// ---------------------------------------------------------------------------
// Static information read a window at a time

namespace {

// What a test compares of the store's records.
using EntityRow = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::uint32_t, std::string, std::size_t, std::size_t>;
using DeclarationRow = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::string, std::size_t,
                                  std::size_t, std::size_t>;
using EntryRow = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::size_t, std::size_t>;

// Everything a load leaves behind, compared field by field, including the counts of passed-over
// records and dropped references.
struct StoreRows {
    std::vector<EntityRow> entities;
    std::vector<DeclarationRow> declarations;
    std::vector<EntryRow> entries;
    std::size_t passed_over = 0;
    std::size_t dropped_references = 0;

    bool operator==(const StoreRows& other) const {
        return entities == other.entities && declarations == other.declarations && entries == other.entries &&
               passed_over == other.passed_over && dropped_references == other.dropped_references;
    }
};

// Copies each record's numbers, name and links (enclosing, declaration, next and entry indexes)
// into tuples, together with the context's two counters.
StoreRows rows_of(const glh::StaticInfoStore& store, const glh::LoadContext& context) {
    StoreRows rows;
    for (const auto& e : store.entities()) {
        rows.entities.emplace_back(e.module_number, e.kind, e.number, e.first_line, e.last_line, e.enclosing_number,
                                   e.flags, std::string(e.name), e.enclosing, e.first_declaration);
    }
    for (const auto& d : store.declarations()) {
        rows.declarations.emplace_back(d.module_number, d.number, d.line, d.owner_number, std::string(d.name), d.owner,
                                       d.next, d.first_entry);
    }
    for (const auto& p : store.entries()) {
        rows.entries.emplace_back(p.module_number, p.procedure_number, p.declaration_number, p.declaration_module,
                                  p.declaration, p.next);
    }
    rows.passed_over = context.passed_over;
    rows.dropped_references = context.dropped_references;
    return rows;
}

// The store of every record read whole (glh_read_records), loaded as the
// loader always loaded them: the unit libraries of GLM in name order, then,
// with `set_records`, the set records of every GLC library backwards.
StoreRows rows_of_whole_reads(const std::string& path, bool set_records) {
    glh::StaticInfoStore store;
    glh::LoadContext context;
    glh::glh_file_ptr file = glh::glh_open_file(path.c_str(), "READ_ONLY");
    // Reads every library of a repository whole, in the order the repository gives the names. It
    // keeps every record, or for set records only kinds 1, 30 and 60.
    auto records_of = [&](const char* tag, bool set_kinds_only) {
        std::vector<glh::glh_entry> records;
        glh::glh_repository_ptr repository = glh::glh_find_repository(tag, 0, file.get());
        const std::vector<std::string> names = glh::glh_find_library_names(*repository).value();
        for (const std::string& name : names) {
            auto library = glh::glh_open_library(name, repository.get());
            auto whole = glh::glh_read_records(*library.value());
            EXPECT_TRUE(whole) << whole.reason();
            for (auto& slot : whole->slots) {
                // Empty slots hold no record and are skipped.
                if (!slot) continue;
                const std::int32_t kind = slot->kind();
                if (!set_kinds_only || kind == 1 || kind == 30 || kind == 60) records.push_back(std::move(*slot));
            }
        }
        return records;
    };
    // Both loads share one context, so its counters add up over the unit and set passes.
    // cross_reference runs only once set records are loaded.
    store.load(records_of("glm", false), glh::LoadMode::unit, [&]() -> glh::LoadContext& { return context; });
    if (set_records) {
        std::vector<glh::glh_entry> sets = records_of("glc", true);
        store.load({sets.rbegin(), sets.rend()}, glh::LoadMode::set, [&]() -> glh::LoadContext& { return context; });
        store.cross_reference(context);
    }
    return rows_of(store, context);
}

// A library of `records` entries that were never written, each of which reads back as the fill
// record with the given fields and name.
json never_written(const std::string& name, int records, const json& fields, const std::string& text = "") {
    return {{"name", name}, {"unwritten", {{"records", records}, {"fill", {{"fields", fields}, {"name", text}}}}}};
}

}  // namespace

// Libraries of thousands of records never written (every one reads as the
// fill value: a class, a declaration, a kind the store does not load, a set
// entity) load into the store, a window of records at a time, exactly as
// the records read whole always loaded; the classes they make are found.
TEST(ScopeModel, RecordsReadInWindowsMakeTheStoreOfTheRecordsReadWhole) {
    const std::vector<FileSpec> files = {{"src/shapes.cpp", 1, 6}, {"src/draw.cpp", 2, 6}};
    // Fields follow raw_entity's numbering: "1" is the module and "3" the kind, where 10 is a
    // class and 99 a kind that is not loaded. draw's 6 entities and the 6000 classes named Bomb
    // make 6006 entities in the unit store.
    const std::vector<json> unit_libraries = {
        unit_library("src/draw.cpp", kDrawStatic),
        never_written("classes", 6000, {{"1", 2}, {"2", 1}, {"3", 10}, {"5", 100}, {"12", 4}}, "Bomb"),
        never_written("declarations", 5000, {{"1", 2}, {"2", 14}, {"3", 40}, {"7", 3}, {"12", 4}}, "decl"),
        never_written("bodies", 5000, {{"1", 2}, {"2", 4}, {"3", 41}, {"7", 1}}),
        never_written("other kind", 6000, {{"1", 2}, {"2", 1}, {"3", 99}, {"5", 100}, {"12", 5}}, "Other")};
    json set_library = set_files_library("s", files);
    set_library["static_information"] = json::parse(R"([{ "module": 1, "first_number": 10,
        "entities": [ {"kind": "class", "name": "L", "lines": [22, 30], "in": {"number": 1}} ],
        "procedures": [ {"name": "f", "line": 25, "bodies": [[2, 7]]} ] }])");
    // These 5000 set entities plus L make 6006 + 5001 = 11007 entities when set records are
    // loaded.
    const json set_entities =
        never_written("t", 5000, {{"1", 1}, {"2", 40}, {"3", 1}, {"5", 50}, {"8", 4}, {"12", 7}}, "SetBomb");
    // The first case has GLT file information, so no set records are read. The second has none, so
    // GLC supplies both the sets and their records.
    const struct {
        const char* name;
        json description;
        bool set_records;
        std::vector<const char*> classes;
    } cases[] = {
        {"unit records",
         glh_description({repository("glt", {file_information_library("s", files)}),
                          repository("glc", {set_files_library("s", files)}), repository("glm", unit_libraries)}),
         false,
         {"Bomb", "geo::Shape"}},
        {"unit and set records",
         glh_description({repository("glc", {set_library, set_entities}), repository("glm", unit_libraries)}),
         true,
         {"Bomb", "geo::Shape", "SetBomb", "L"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_glh_fixture(c.description);
        glh::ReadFailures failures;
        auto model = glh::build_scope_model(path.c_str(), &failures);
        ASSERT_NE(model, nullptr);
        // If any read failed, the comparison would not hold, so the first failure's reason is
        // shown and the case stops.
        ASSERT_FALSE(failures.failed()) << failures.first().reason;
        ASSERT_NE(model->load_context(), nullptr);
        EXPECT_EQ(model->store().entities().size(), c.set_records ? 11007u : 6006u);
        // The store loaded in windows must equal the store loaded from whole reads, record for
        // record, counters included.
        EXPECT_EQ(rows_of(model->store(), *model->load_context()), rows_of_whole_reads(path, c.set_records));
        for (const char* name : c.classes) EXPECT_NE(model->find_class(name), nullptr) << name;
        // Records of kind 99 never become classes.
        EXPECT_EQ(model->find_class("Other"), nullptr);
    }
}
