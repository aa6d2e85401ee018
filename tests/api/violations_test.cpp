// The violation enumeration: trees of a set and of one file, the joined
// rule texts, the record, and filters applied as violations are handed out.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "entry_points_fixture.h"
#include "glh_fixture.h"
#include "glhreader.h"

using namespace glh::test;
using nlohmann::json;

namespace {

// Holds one violation_record with its texts copied into strings. It can be compared and printed,
// so gtest shows which violation differs.
struct Violation {
    std::string rule, extra, text, file, location, models;
    int level = 0;
    int include_index = 0;
};

bool operator==(const Violation& a, const Violation& b) {
    return a.rule == b.rule && a.extra == b.extra && a.text == b.text && a.file == b.file &&
           a.location == b.location && a.models == b.models && a.level == b.level &&
           a.include_index == b.include_index;
}

// Separates the fields with '|', so a failing comparison shows which field differs.
std::ostream& operator<<(std::ostream& out, const Violation& v) {
    return out << "{" << v.rule << "|" << v.extra << "|" << v.text << "|" << v.file << "|" << v.location << "|"
               << v.models << "|" << v.level << "|" << v.include_index << "}";
}

// The exported entry point, for the tests that go through it; a Reader
// serves the others.
struct EntryPoints {
    // Gives the exported entry point the same member shape as glh::Reader, so next and read_all
    // accept either source.
    int read_violation(violation_record* record) { return ::read_violation(record); }
};

template <class Source>
bool next(Source& source, Violation& v) {
    violation_record record;
    if (source.read_violation(&record) != 1) return false;
    v = {record.rule_identifier, record.extra_text, record.rule_text, record.file_name,
         record.location,        record.model_text, record.default_level, record.include_index};
    return true;
}

template <class Source>
std::vector<Violation> read_all(Source& source) {
    std::vector<Violation> all;
    Violation v;
    while (next(source, v)) all.push_back(v);
    return all;
}

// Reduces each violation to "rule@location", for example "12 S@14", which is enough to tell the
// demo's violations and their order apart.
std::vector<std::string> rules_of(const std::vector<Violation>& violations) {
    std::vector<std::string> rules;
    for (const auto& v : violations) rules.push_back(v.rule + "@" + v.location);
    return rules;
}

// Each call writes the demo analysis as a fixture and returns its path.
std::string demo_file() { return write_glh_fixture(demo_analysis()); }

// C catalogue with rules 1 S, 2 S and 3 S. Violations of any other rule number or letter find no
// rule and are left out.
const std::vector<RuleSpec> kCRules = {{1, 'S', " one"}, {2, 'S', " two"}, {3, 'S', " three"}};

}  // namespace

TEST(ReadViolation, SetViolationsComeInKeyAndEntryOrderWithTheirRules) {
    glh::Reader reader;
    const std::string path = demo_file();
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    const auto all = read_all(reader);
    ASSERT_EQ(all.size(), 6u);
    // The braced values follow Violation's field order: rule, extra, text, file, location, model
    // text, default level, include index.
    EXPECT_EQ(all[0], (Violation{"1 S", "Split the procedure.", "Procedure is too long.", "src/main.c", "10",
                                 "\"MISRA-C:2004:O:12\";", 2, 0}));
    // This violation lies in include/config.h but comes with the set; its include index is 1.
    EXPECT_EQ(all[2], (Violation{"27 S", "Name the constant.", "Magic number used.", "include/config.h", "33", "",
                                 3, 1}));
    // The C++ file joins with the C++ catalogue.
    EXPECT_EQ(all[5], (Violation{"12 S", "", "No brackets to loop body.", "src/shape.cpp", "25",
                                 "\"MISRA-C++:2008:R:6-3-1\";", 1, 0}));
    // Order follows the keys, then the entries within each key, not the locations. The sequence
    // goes 10, 14, then 33 in config.h, then util.c's 8.
    EXPECT_EQ(rules_of(all), (std::vector<std::string>{"1 S@10", "12 S@14", "27 S@33", "12 S@8", "41 C@20",
                                                       "12 S@25"}));
}

// The views of the same enumeration: what the record carries, and what it
// does not (module, procedure number and name, line, language); an empty
// view after the end.
TEST(ReadViolation, ViewsCarryTheRecordAndThePlaceOfEachViolation) {
    const std::string path = demo_file();
    glh::Reader records;
    ASSERT_EQ(records.init_for_file(path.c_str(), "demo"), 1);
    glh::Reader views;
    // Two readers over the same file walk the same enumeration in step, one handing out records
    // and the other views.
    ASSERT_EQ(views.init_for_file(path.c_str(), "demo"), 1);
    std::vector<std::string> places;
    violation_record record;
    glh::ViolationView view;
    while (views.read_violation_view(view) == 1) {
        ASSERT_EQ(records.read_violation(&record), 1);
        // The view keeps the rule number and letter apart; joined with a blank they give the
        // record's identifier, for example "12 S".
        EXPECT_EQ(std::to_string(view.rule_number) + " " + view.rule_letter, record.rule_identifier);
        EXPECT_EQ(view.rule_text, record.rule_text);
        EXPECT_EQ(view.extra_text, record.extra_text);
        EXPECT_EQ(view.model_text, record.model_text);
        EXPECT_EQ(view.file_name, record.file_name);
        EXPECT_EQ(std::to_string(view.location), record.location);
        EXPECT_EQ(view.default_level, record.default_level);
        EXPECT_EQ(view.include_index, record.include_index);
        places.push_back(std::string(view.procedure_name) + " " + std::to_string(view.module_number) + ":" +
                         std::to_string(view.procedure_number) + " line " + std::to_string(view.line_number) +
                         " code " + std::to_string(view.language_code));
    }
    // Both reach the end together: the record reader returns 0 right after the view loop stops.
    EXPECT_EQ(records.read_violation(&record), 0);
    EXPECT_EQ(places, (std::vector<std::string>{"main 1:1 line 10 code 2", "main 1:1 line 14 code 2",
                                                "helper 1:2 line 33 code 2", "util_sum 2:1 line 8 code 2",
                                                "Shape::area 3:1 line 20 code 6", "Shape::area 3:1 line 25 code 6"}));
    EXPECT_TRUE(view.procedure_name.empty());
    EXPECT_EQ(view.line_number, 0);
}

TEST(ReadViolation, AfterTheEndTheRecordIsEmptyAndStaysSo) {
    glh::Reader reader;
    const std::string path = demo_file();
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    read_all(reader);
    violation_record record;
    // The record is first filled with a byte pattern, so every text must be reset to an empty
    // string and both numbers to 0.
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(reader.read_violation(&record), 0);
    for (const char* text : {record.rule_identifier, record.extra_text, record.rule_text, record.file_name,
                             record.location, record.model_text}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(record.default_level, 0);
    EXPECT_EQ(record.include_index, 0);

    // A filter added now brings nothing back; a reset and a new start do.
    reader.set_file_filter(1);
    // A filter added after the end does not restart the enumeration.
    EXPECT_EQ(reader.read_violation(&record), 0);
    reader.reset();
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    EXPECT_EQ(read_all(reader).size(), 6u);
}

TEST(ReadViolation, InitForFileAloneDoesNotRestartTheEnumeration) {
    glh::Reader reader;
    const std::string path = demo_file();
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    read_all(reader);
    // A second init_for_file on the same file and set does not rewind, so read_all finds nothing.
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    EXPECT_TRUE(read_all(reader).empty());
}

TEST(ReadViolation, FileByFileReadsEachFilesViolations) {
    glh::Reader reader;
    const std::string path = demo_file();
    char name[GLHREADER_FILE_NAME_SIZE];
    std::vector<std::string> seen;
    // Each init_next_file selects one file of the set. The violations read after it all belong to
    // that file's reading, including 27 S in include/config.h, which comes with src/main.c.
    while (reader.init_next_file(path.c_str(), name) == 1) {
        for (const auto& v : read_all(reader)) seen.push_back(std::string(name) + ":" + v.rule + ":" + v.file);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"src/main.c:1 S:src/main.c", "src/main.c:12 S:src/main.c",
                                              "src/main.c:27 S:include/config.h", "src/util.c:12 S:src/util.c",
                                              "src/shape.cpp:41 C:src/shape.cpp",
                                              "src/shape.cpp:12 S:src/shape.cpp"}));
}

TEST(ReadViolation, OneFileOfASingleFileSetIsReadThroughTheSetLibrary) {
    glh::Reader reader;
    // One file: its results sit in the library named like the set, so the
    // set-wide read finds nothing for the file path and the per-file read
    // takes over, keeping key lists of the module and of module 0.
    const std::vector<FileSpec> files = {{"only.c", 4, 2}};
    // Group f is module 4 and holds entries for modules 4 and 9. Group g is module 0 with a
    // module-4 entry, and h is module 9.
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("set1", files)}),
         repository("glc", {set_files_library("set1", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            results_library("set1", {{"f", 4, 1, {{4, 1, 'S', 5, 5, 0, 2}, {9, 2, 'S', 6, 6, 0, 2}}},
                                                     {"g", 0, 0, {{4, 2, 'S', 7, 7, 0, 2}}},
                                                     {"h", 9, 1, {{4, 3, 'S', 8, 8, 0, 2}}}})})}));
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    // From f only the module-4 entry passes. g's module-0 key is read too and its module-4 entry
    // passes, while h is skipped. Hence 1 S@5 then 2 S@7.
    EXPECT_EQ(rules_of(read_all(reader)), (std::vector<std::string>{"1 S@5", "2 S@7"}));
}

TEST(ReadViolation, KeyWithoutViolationsLeavesNoGap) {
    glh::Reader reader;
    const std::vector<FileSpec> files = {{"a.c", 1, 2}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            results_library("s", {{"f1", 1, 1, {{1, 1, 'S', 1, 1, 0, 2}}},
                                                  {"f2", 1, 2, {}},
                                                  {"f3", 1, 3, {{1, 3, 'S', 3, 3, 0, 2}}}})})}));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "s"), 1);
    violation_record record;
    ASSERT_EQ(reader.read_violation(&record), 1);
    EXPECT_STREQ(record.rule_identifier, "1 S");
    ASSERT_EQ(reader.read_violation(&record), 1);
    // The empty key is passed over, so the second read already gives f3's 3 S.
    EXPECT_STREQ(record.rule_identifier, "3 S");
    EXPECT_EQ(reader.read_violation(&record), 0);
}

TEST(ReadViolation, FileNameFallsBackToTheGroupThenToTheSetName) {
    glh::Reader reader;
    const std::vector<FileSpec> files = {{"listed.c", 1, 2}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            results_library("s", {{"in_listed", 1, 1, {{7, 1, 'S', 1, 1, 0, 2}}},
                                                  {"unlisted", 8, 1, {{7, 2, 'S', 2, 2, 0, 2}}}})})}));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "s"), 1);
    // The first violation is module 7 in group module 1; the second is module 8, whose group is
    // also module 8.
    const auto all = read_all(reader);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].file, "listed.c");  // module 7 is unknown, its group's module 1 is listed
    EXPECT_EQ(all[1].file, "s");         // neither module is listed
}

TEST(ReadViolation, ViolationsWithoutAKnownRuleAreLeftOut) {
    glh::Reader reader;
    const std::vector<FileSpec> files = {{"a.c", 1, 2}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            results_library("s", {{"f", 1, 1,
                                                   {{1, 12, 'S', 1, 1, 0, 2},    // no rule 12 S in C
                                                    {1, 1, 's', 2, 2, 0, 2},     // letters must match exactly
                                                    {1, 1, 'S', 3, 3, 0, 17},    // language code out of range
                                                    {1, 1, 'S', 4, 4, 0, -1},
                                                    {1, 1, 'S', 5, 5, 0, 6},     // no C++ catalogue
                                                    {1, 2, 'S', 6, 6, 0, 2}}}})})}));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "s"), 1);
    // Only the last entry, rule 2 S with language code 2, both matches a C rule and comes back.
    EXPECT_EQ(rules_of(read_all(reader)), (std::vector<std::string>{"2 S@6"}));
}

TEST(ReadViolation, LongTextsAreCutToTheRecordBuffers) {
    glh::Reader reader;
    const std::string long_text(800, 'x');
    const std::string long_name = "dir/" + std::string(600, 'n') + ".c";
    const std::vector<FileSpec> files = {{long_name, 1, 2}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", {{1, 'S', " " + long_text, 1, long_text, long_text}}),
                            results_library("s", {{"f", 1, 1, {{1, 1, 'S', 1, 1, 0, 2}}}})})}));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "s"), 1);
    violation_record record;
    ASSERT_EQ(reader.read_violation(&record), 1);
    // Rule, extra and model texts are cut to 299 characters and the file name to 259, the same
    // limits as in the rule and reader tests.
    EXPECT_EQ(std::strlen(record.rule_text), 299u);
    EXPECT_EQ(std::strlen(record.extra_text), 299u);
    EXPECT_EQ(std::strlen(record.model_text), 299u);
    EXPECT_EQ(std::string(record.file_name), long_name.substr(0, 259));
}

TEST(ReadViolation, FileWithoutResultsGivesNothing) {
    glh::Reader reader;
    violation_record record;
    // An unopenable file gives 0, and the read after it gives 0 as well.
    EXPECT_EQ(reader.init_for_file("/nonexistent.glh", "s"), 0);
    EXPECT_EQ(reader.read_violation(&record), 0);
    reader.reset();
    const std::string path = demo_file();
    // A set with no results library initialises with 1 but yields no violations.
    ASSERT_EQ(reader.init_for_file(path.c_str(), "no such set"), 1);
    EXPECT_EQ(reader.read_violation(&record), 0);
}

// Filters tested as each violation is handed out.
struct FilterCase {
    // The case name, shown by PrintTo and used as the test name suffix.
    const char* name;
    // Installs the case's filters through the exported entry points after
    // init_glh_reading_for_file.
    void (*apply)();
    // The rules_of result expected from the filtered demo enumeration.
    std::vector<std::string> expected;
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Through the exported entry points, which keep their filters in the
// process-wide reader: each case starts it afresh.
class FilteredDemo : public ::testing::TestWithParam<FilterCase> {
protected:
    // The entry points keep their filters in the process-wide reader. Replacing it stops one
    // case's filters from reaching the next.
    void SetUp() override { replace_process_reader(); }
};

TEST_P(FilteredDemo, KeepsOnlyTheSelectedViolations) {
    const std::string path = demo_file();
    ASSERT_EQ(init_glh_reading_for_file(path.c_str(), "demo"), 1);
    GetParam().apply();
    EntryPoints entry_points;
    // The violations are read through the exported read_violation, which applies the filters
    // installed by apply.
    EXPECT_EQ(rules_of(read_all(entry_points)), GetParam().expected);
}

// Two file filters add up: files 3 and 2 both pass. The rule filter ignores case. Filters of
// different kinds must all match, so files 1 with procedure 2:1 leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilteredDemo,
    ::testing::Values(
        FilterCase{"none", [] {}, {"1 S@10", "12 S@14", "27 S@33", "12 S@8", "41 C@20", "12 S@25"}},
        FilterCase{"file", [] { set_file_filter(2); }, {"12 S@8"}},
        FilterCase{"two_files", [] { set_file_filter(3); set_file_filter(2); },
                   {"12 S@8", "41 C@20", "12 S@25"}},
        FilterCase{"procedure", [] { add_procedure_filter(1, 2); }, {"27 S@33"}},
        FilterCase{"rule_any_case", [] { add_rule_filter("12 s"); }, {"12 S@14", "12 S@8", "12 S@25"}},
        FilterCase{"rule_and_file", [] { add_rule_filter("12 S"); set_file_filter(3); }, {"12 S@25"}},
        FilterCase{"disjoint", [] { set_file_filter(1); add_procedure_filter(2, 1); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadViolation, AFilterAddedMidwayAppliesFromTheNextViolation) {
    glh::Reader reader;
    const std::string path = demo_file();
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    Violation v;
    std::vector<Violation> first;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(next(reader, v));
        first.push_back(v);
    }
    EXPECT_EQ(rules_of(first), (std::vector<std::string>{"1 S@10", "12 S@14", "27 S@33"}));
    // The fourth violation (12 S in util.c) would pass; 41 C is next to go.
    ASSERT_EQ(reader.add_rule_filter("41 C"), 1);
    // Util.c's 12 S and the last 12 S are now filtered out, and only 41 C at 20 remains.
    EXPECT_EQ(rules_of(read_all(reader)), (std::vector<std::string>{"41 C@20"}));
}

TEST(ReadViolation, TextsSurviveTheRuleTablesBeingReleasedOrRefilled) {
    glh::Reader reader;
    const std::string path = demo_file();
    const std::string other = write_glh_fixture(glh_description(
        {repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", {{12, 'S', " replaced text"}})})}));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    Violation first;
    ASSERT_TRUE(next(reader, first));

    // The rule walk releases the tables it passes; a read of another file
    // refills the C table in place.
    rule_record rule;
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    while (reader.read_rule(&rule, language) == 1) {
    }
    // Refilling the C table with the other file's 12 S entry must not change the violations still
    // to come.
    ASSERT_NE(reader.rule_catalogue().read_table(other.c_str(), 2), nullptr);

    const auto rest = read_all(reader);
    ASSERT_EQ(rest.size(), 5u);
    // The next violation still carries the demo's 12 S text, not "replaced text". The
    // enumeration's texts therefore do not depend on the released or refilled tables.
    EXPECT_EQ(rest[0], (Violation{"12 S", "", "No brackets to loop body.", "src/main.c", "14",
                                  "\"MISRA-C:2004:M:14.8\";", 1, 0}));
}

TEST(ReadViolation, KeysThatOverlapRunBackwardsOrNameAnotherLibraryKeepTheirOwnRecordsInTheirOwnOrder) {
    glh::Reader reader;
    const std::vector<FileSpec> files = {{"a.c", 1, 2}};
    // Entries of "s": 0 f1, 1 1S@10, 2 2S@11, 3 f2, 4 3S@20, 5 f3, 6 1S@30,
    // 7 2S@31. Record 1 of "elsewhere" is 3S@99.
    json results = results_library("s", {{"f1", 1, 1, {{1, 1, 'S', 10, 10}, {1, 2, 'S', 11, 11}}},
                                         {"f2", 1, 2, {{1, 3, 'S', 20, 20}}},
                                         {"f3", 1, 3, {{1, 1, 'S', 30, 30}, {1, 2, 'S', 31, 31}}}});
    // The Functions index is replaced with four keys, each giving entry numbers of "s" or, for the
    // last, of another library.
    results["indexes"]["Functions"] = {
        {{"key", "backwards"}, {"records", {7, 6, 5}}},
        {{"key", "overlapping"}, {"records", {1, 2, 3, 4}}},
        {{"key", "again"}, {"entries", {0, 1}}},
        {{"key", "another library"}, {"target", "/GLQ_Repository/elsewhere/GL_Records"}, {"records", {1}}},
    };
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            results_library("elsewhere", {{"g", 1, 9, {{1, 3, 'S', 99, 99}}}}), results})}));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "s"), 1);
    // Traced: backwards 7, 6, 5 gives 2 S@31, 1 S@30, and 5 (the f3 group) adds nothing.
    // Overlapping 1 to 4 gives 1 S@10, 2 S@11, skips f2 at 3, then 3 S@20. Again 0, 1 gives 1 S@10
    // once more. The other library's record 1 gives 3 S@99.
    EXPECT_EQ(rules_of(read_all(reader)),
              (std::vector<std::string>{"2 S@31", "1 S@30", "1 S@10", "2 S@11", "3 S@20", "1 S@10", "3 S@99"}));
}

TEST(ReadViolation, AWalkReadsTheFileAfreshOnceItHasBeenRewritten) {
    // Both files' results sit in the set's library: each file's read takes
    // its module's keys from it.
    const std::vector<FileSpec> files = {{"a.c", 1, 2}, {"b.c", 2, 2}};
    // Builds the same set each time, with the location of b.c's single violation as the parameter.
    auto description = [&](int location_of_b) {
        return glh_description(
            {repository("glt", {file_information_library("s", files)}),
             repository("glc", {set_files_library("s", files)}),
             repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                                results_library("s", {{"fa", 1, 1, {{1, 1, 'S', 5, 5}}},
                                                      {"fb", 2, 1, {{2, 2, 'S', location_of_b, location_of_b}}}})})});
    };
    const std::string path = write_glh_fixture(description(7), "walked");
    glh::Reader reader;
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_EQ(rules_of(read_all(reader)), std::vector<std::string>{"1 S@5"});
    // The same file written again with another location for b.c's violation.
    ASSERT_EQ(write_glh_fixture(description(8000), "walked"), path);
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "b.c");
    // b.c's violation now sits at 8000, so the walk read the rewritten file, not the content it
    // had for a.c.
    EXPECT_EQ(rules_of(read_all(reader)), std::vector<std::string>{"2 S@8000"});
}

TEST(ReadViolation, AWalkThroughASetLibraryGivesEachFileItsKeysAndTheSharedOnesInKeyOrder) {
    const std::vector<FileSpec> files = {{"a.c", 1, 2}, {"b.c", 2, 2}};
    // Key "shared" has module 0 first: every file's read looks into it and
    // keeps the violations of its own module.
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            results_library("s", {{"a1", 1, 1, {{1, 1, 'S', 10, 10}}},
                                                  {"shared", 0, 0, {{2, 2, 'S', 20, 20}, {1, 3, 'S', 21, 21}}},
                                                  {"b1", 2, 1, {{2, 1, 'S', 30, 30}}},
                                                  {"a2", 1, 2, {{1, 2, 'S', 40, 40}}}})})}));
    glh::Reader reader;
    char name[GLHREADER_FILE_NAME_SIZE];
    std::vector<std::string> seen;
    // Two passes: the 0 that ends the first walk makes the next init_next_file start again at a.c,
    // so the same sequence repeats.
    for (int pass = 0; pass < 2; ++pass) {
        while (reader.init_next_file(path.c_str(), name) == 1) {
            for (const auto& v : read_all(reader)) seen.push_back(std::string(name) + ":" + v.rule + "@" + v.location);
        }
    }
    // a.c gets a1, the shared module-1 entry 3 S@21, then a2. b.c gets the shared module-2 entry 2
    // S@20, then b1. Each file follows key order.
    const std::vector<std::string> one_walk = {"a.c:1 S@10", "a.c:3 S@21", "a.c:2 S@40", "b.c:2 S@20",
                                               "b.c:1 S@30"};
    std::vector<std::string> two_walks = one_walk;
    two_walks.insert(two_walks.end(), one_walk.begin(), one_walk.end());
    EXPECT_EQ(seen, two_walks);
}
