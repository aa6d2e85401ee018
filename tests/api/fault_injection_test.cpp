// Failures swept over the main entry-point scenarios: the Nth HDF5 call made
// through the access layer, and the Nth allocation made inside an entry
// point, fail in turn. Whatever fails, every run must end without a crash,
// hand out only what the unfailed run hands out (in the same order, never a
// text paired with the wrong rule, never twice), leave no HDF5 object open,
// and the run after it must give the whole result again.
//
// This file replaces the global operator new of the test_api program
// (failing_allocations.h) with one that can be told to fail; it allocates
// as usual unless a sweep armed it, and counts only allocations made inside
// an entry point.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "entry_points_fixture.h"
#include "fault_sweep.h"
#include "glh_fixture.h"
#include "glh_reader.h"
#include "glhreader.h"
#include "hdf/hdf_access.h"

using namespace glh;
using namespace glh::test;

namespace {

// Runs one entry point with allocations counted.
template <class Call>
auto call(Call&& entry_point) {
    CountedAllocations counted;
    return entry_point();
}

// What a scenario handed out, one line per file, violation or rule. A
// violation's file name is kept apart: when a list it comes from cannot be
// read, the name legitimately falls back to another name of the same run.
struct Line {
    std::string key;
    std::string file;
};
using Lines = std::vector<Line>;

constexpr int kMaxSteps = 10000;  // a scenario that loops longer is a fault

Line violation_line(const violation_record& v) {
    return {"V " + std::string(v.rule_identifier) + "|" + v.extra_text + "|" + v.rule_text + "|" + v.location + "|" +
                v.model_text + "|" + std::to_string(v.default_level) + "|" + std::to_string(v.include_index),
            v.file_name};
}

void read_violations(Lines& out) {
    violation_record v;
    for (int steps = 0; steps < kMaxSteps && call([&] { return read_violation(&v); }) == 1; ++steps) {
        out.push_back(violation_line(v));
    }
}

// The typical use: every file of the first set, then its violations.
Lines walk_files(const std::string& path) {
    Lines out;
    char name[GLHREADER_FILE_NAME_SIZE];
    for (int steps = 0; steps < kMaxSteps && call([&] { return init_glh_reading_next_file(path.c_str(), name); }) == 1;
         ++steps) {
        out.push_back({"F " + std::string(name), ""});
        read_violations(out);
    }
    call([] { return reset_glh_reading(); });
    return out;
}

// A named set with a rule filter and a procedure filter. What the set's
// start answers is not kept: a failure there may give 0 or -1 while the
// violations still read whole, as they do for a file that opens later.
Lines read_filtered_set(const std::string& path) {
    Lines out;
    call([&] { return init_glh_reading_for_file(path.c_str(), "demo"); });
    call([] { return add_rule_filter("12 S"); });
    call([] { return add_rule_filter("41 C"); });
    call([] { return add_procedure_filter(1, 1); });
    call([] { return add_procedure_filter(3, 1); });
    read_violations(out);
    call([] { return reset_glh_reading(); });
    return out;
}

// The whole rule catalogue, as read_rule walks it once per reader.
Lines walk_rules(const std::string& path) {
    Lines out;
    call([&] { return init_glh_reading_for_file(path.c_str(), "demo"); });
    rule_record r;
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    for (int steps = 0; steps < kMaxSteps && call([&] { return read_rule(&r, language); }) == 1; ++steps) {
        out.push_back({"R " + std::string(language) + "|" + r.text + "|" + r.letter + "|" + r.value_a + "|" + r.value_b +
                           "|" + r.number + "|" + r.value_c + "|" + r.model_text + "|" + r.extra_text,
                       ""});
    }
    call([] { return reset_glh_reading(); });
    return out;
}

// The models, the model at analysis and the level descriptions of one file,
// whose language's libraries alone hold the model at analysis and the
// descriptions. A failure can only drop what it hands out: the model at
// analysis shows only when not empty, a slot only when not its default.
Lines read_models(const std::string& path) {
    Lines out;
    call([&] { return init_glh_reading_for_file(path.c_str(), "src/main.c"); });
    char name[GLHREADER_MODEL_NAME_SIZE];
    for (int steps = 0; steps < kMaxSteps && call([&] { return steps == 0 ? read_first_model(name)
                                                                           : read_next_model(name); }) == 1;
         ++steps) {
        out.push_back({"M " + std::string(name), ""});
    }
    call([&] {
        get_model_at_analysis(name);
        return 0;
    });
    if (name[0] != '\0') out.push_back({"A " + std::string(name), ""});
    const char* defaults[] = {"Mandatory", "Checking", "Informational", "Optional"};
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    call([&] {
        get_level_descriptions_for_analysis_model(&slots[0][0]);
        return 0;
    });
    for (int i = 0; i < GLHREADER_LEVEL_DESCRIPTION_SLOTS; ++i) {
        if (std::string(slots[i]) != defaults[i]) out.push_back({"D" + std::to_string(i) + " " + slots[i], ""});
    }
    call([] { return reset_glh_reading(); });
    return out;
}

// A class and a namespace selected, then the violations they keep. A
// selection that fails (no model, or a model without the class) reads
// nothing, so that what is read is never more than the whole.
Lines read_class_filtered_set(const std::string& path) {
    Lines out;
    call([&] { return init_glh_reading_for_file(path.c_str(), "demo"); });
    if (call([] { return set_class_filter("geo::shapes::Shape"); }) == 0 &&
        call([] { return set_namespace_filter("geo"); }) == 0) {
        read_violations(out);
    }
    call([] { return reset_glh_reading(); });
    return out;
}

// The bundled example with model libraries in its GLQ repository.
nlohmann::json demo_with_models() {
    nlohmann::json description = demo_analysis_without_models();
    const auto library = [](const std::string& name, int kind, const std::vector<std::string>& values) {
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& value : values) entries.push_back({{"fields", {{"3", kind}}}, {"value", value}});
        return nlohmann::json{{"name", name}, {"entries", entries}};
    };
    auto& libraries = description["repositories"][2]["libraries"];
    libraries.push_back(library("$$VANT_CPP_MODELS$$", 80, {"MISRA-C++:2008", "MISRA-C:2004"}));
    libraries.push_back(library("$$VANT_C_MODELS$$", 80, {"\"MISRA-C:2004\""}));
    libraries.push_back(library("$$VANT_MODELS$$", 80, {"JSF"}));
    libraries.push_back(library("$$VANT_C_MODEL_AT_ANALYSIS$$", 31, {"MISRA-C:2004"}));
    libraries.push_back(library("$$VANT_C_MODEL_DESCRIPTIONS$$", 80,
                                {"MISRA-C:2004:M:Required", "MISRA-C:2004:O:Advisory", "JSF:C:Checked"}));
    return description;
}

std::string describe(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line.key + (line.file.empty() ? "" : " @ " + line.file) + "\n";
    return text;
}

bool same(const Lines& a, const Lines& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].file != b[i].file) return false;
    }
    return true;
}

// True when `got` is what the whole result gives with parts left out: its
// lines stand in the whole result in the same order, and its file names are
// names the whole result uses.
bool degrades(const Lines& got, const Lines& whole) {
    std::set<std::string> names;
    for (const auto& line : whole) {
        if (!line.file.empty()) names.insert(line.file);
        if (line.key.rfind("F ", 0) == 0) names.insert(line.key.substr(2));
    }
    names.insert("demo");
    std::size_t next = 0;
    for (const auto& line : got) {
        while (next < whole.size() && whole[next].key != line.key) ++next;
        if (next == whole.size()) return false;
        ++next;
        if (!line.file.empty() && names.count(line.file) == 0) return false;
    }
    return true;
}

// The levels and membership of each violation of one file in its model at
// analysis, and the level descriptions of a named model. A failure may
// change what these answer (a model at analysis that cannot be read is no
// model: the default levels count), so only the rest is checked for them.
Lines read_levels(const std::string& path) {
    Lines out;
    call([&] { return init_glh_reading_for_file(path.c_str(), "src/main.c"); });
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    call([&] {
        get_level_descriptions_for_model("MISRA-C:2004", &slots[0][0]);
        return 0;
    });
    for (int i = 0; i < GLHREADER_LEVEL_DESCRIPTION_SLOTS; ++i) out.push_back({"D" + std::to_string(i) + " " + slots[i], ""});
    violation_record v;
    for (int steps = 0; steps < kMaxSteps && call([&] { return read_violation(&v); }) == 1; ++steps) {
        const int level = call([&] { return get_violation_level_for_analysis_model(nullptr, &v); });
        const int in_model = call([&] { return is_violation_in_analysis_model(&v); });
        out.push_back({"L " + std::string(v.rule_identifier) + " " + std::to_string(level) + " " +
                           std::to_string(in_model),
                       v.file_name});
    }
    call([] { return reset_glh_reading(); });
    return out;
}

// The namespace filter alone.
Lines read_namespace_filtered_set(const std::string& path) {
    Lines out;
    call([&] { return init_glh_reading_for_file(path.c_str(), "demo"); });
    if (call([] { return set_namespace_filter("geo"); }) == 0) read_violations(out);
    call([] { return reset_glh_reading(); });
    return out;
}

// A class selected in each file of a walk.
Lines walk_files_in_class(const std::string& path) {
    Lines out;
    char name[GLHREADER_FILE_NAME_SIZE];
    for (int steps = 0; steps < kMaxSteps && call([&] { return init_glh_reading_next_file(path.c_str(), name); }) == 1;
         ++steps) {
        out.push_back({"F " + std::string(name), ""});
        if (call([] { return set_class_filter("geo::shapes::Shape"); }) == 0) read_violations(out);
    }
    call([] { return reset_glh_reading(); });
    return out;
}

struct Scenario {
    const char* name;
    Lines (*run)(const std::string& path);
    // read_rule walks the catalogue once per reader: the run after a fault
    // needs a new reader. The other scenarios reuse the reader they failed in.
    bool new_reader_after;
    // What a failure may change besides leaving things out (see read_levels).
    bool answers_may_change = false;
};

const Scenario kScenarios[] = {
    {"files walk", walk_files, false},
    {"filtered set", read_filtered_set, false},
    {"rule catalogue", walk_rules, true},
    {"models", read_models, false},
    {"class filter", read_class_filtered_set, false},
    {"levels in the model at analysis", read_levels, false, true},
    {"namespace filter", read_namespace_filtered_set, false},
    {"class filter in a file walk", walk_files_in_class, false},
};

// Most runs one sweep makes; a longer scenario is swept with a stride that
// still reaches its first and last failure points.
constexpr long kMaxRunsPerSweep = 400;

class FaultSweep : public ::testing::TestWithParam<Failing> {};

TEST_P(FaultSweep, EveryFailureGivesTheWholeResultOrLessAndTheNextRunTheWhole) {
    const Failing failing = GetParam();
    const std::string path = write_glh_fixture(demo_with_models());
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        replace_process_reader();
        const Lines whole = scenario.run(path);
        ASSERT_FALSE(whole.empty());

        // How many failure points the scenario has.
        replace_process_reader();
        arm(failing, LONG_MAX);
        ASSERT_TRUE(same(scenario.run(path), whole));
        const long points = counted(failing);
        disarm();
        ASSERT_GT(points, 0);

        std::vector<long> failing_points;
        const long stride = std::max(1L, points / kMaxRunsPerSweep);
        for (long n = 1; n < points; n += stride) failing_points.push_back(n);
        failing_points.push_back(points);
        for (const long n : failing_points) {
            SCOPED_TRACE("failing point " + std::to_string(n) + " of " + std::to_string(points));
            replace_process_reader();
            arm(failing, n);
            const Lines got = scenario.run(path);
            const bool failed = fired(failing);
            disarm();
            EXPECT_TRUE(failed);
            if (!scenario.answers_may_change) {
                EXPECT_TRUE(same(got, whole) || degrades(got, whole)) << "got:\n" << describe(got) << "whole:\n"
                                                                       << describe(whole);
            }
            EXPECT_EQ(open_hdf5_objects(), 0);
            EXPECT_EQ(hdf::open_file_count(), 0);
            if (scenario.new_reader_after) replace_process_reader();
            const Lines again = scenario.run(path);
            EXPECT_TRUE(same(again, whole)) << "after the failure:\n" << describe(again);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FaultSweep, ::testing::Values(Failing::hdf5_call, Failing::allocation),
                         [](const auto& info) {
                             return info.param == Failing::hdf5_call ? std::string("Hdf5Calls")
                                                                     : std::string("Allocations");
                         });

}  // namespace

// A record dataset that was never written (chunked, a violation as its fill
// value) takes no room in the file but reads as that many violations. Keys
// that select it whole are read window by window: no block of the selected
// records' size is ever asked for, and every violation comes out.
TEST(NeverWrittenRecords, KeysSelectingThemWholeAreReadInBoundedMemory) {
    constexpr int kRecords = 100000;
    const std::vector<FileSpec> files = {{"a.c", 1, 2}};
    nlohmann::json all = nlohmann::json::array();
    for (int r = 0; r < kRecords; ++r) all.push_back(r);
    nlohmann::json half = nlohmann::json::array();
    for (int r = 0; r < kRecords / 2; ++r) half.push_back(r);
    nlohmann::json results = {{"name", "s"},
                    {"unwritten",
                     {{"records", kRecords},
                      {"fill", {{"fields", {{"1", 1}, {"2", 1}, {"3", 20}, {"6", 2}, {"7", 'S'}, {"9", 2}, {"10", 5}}}}}}},
                    {"indexes",
                     {{"Functions",
                       {{{"key", "all"}, {"records", all}},
                        {{"key", "all again"}, {"records", all}},
                        {{"key", "half"}, {"records", half}}}}}}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", {{2, 'S', " two"}}), results})}));
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path.c_str(), "s"), 1);
    // One block of the records of a key would be over 100 MB.
    FailingAllocations large(32u << 20);
    violation_record record;
    long count = 0;
    bool all_alike = true;
    while (reader.read_violation(&record) == 1) {
        ++count;
        all_alike = all_alike && std::string(record.rule_identifier) == "2 S" && std::string(record.location) == "5" &&
                    std::string(record.file_name) == "a.c";
    }
    EXPECT_EQ(count, 2 * kRecords + kRecords / 2);
    EXPECT_TRUE(all_alike);
}

TEST(ScopeModelMemory, WithoutMemoryForTheModelASelectionGivesOneAndTheNextBuildsIt) {
    const std::string path = write_glh_fixture(demo_analysis());
    replace_process_reader();
    ASSERT_EQ(init_glh_reading_for_file(path.c_str(), "demo"), 1);
    arm_allocation_countdown(1);  // the model object is the first allocation
    EXPECT_EQ(call([] { return set_class_filter("geo::shapes::Shape"); }), 1);
    EXPECT_TRUE(allocation_countdown_fired());
    disarm_allocation_countdown();
    EXPECT_EQ(set_namespace_filter("geo::shapes"), 0);
    EXPECT_EQ(reset_glh_reading(), 1);
}

// A filter that cannot be stored for want of memory is a failure of the
// reader by handle (the entry points keep their results): a reader that
// went on without it would give more violations than asked for.
TEST(FilterMemory, AFilterThatCannotBeStoredIsAnError) {
    const std::string path = write_glh_fixture(demo_analysis());
    glh_reader* reader = nullptr;
    ASSERT_EQ(glh_open(path.c_str(), "demo", &reader), GLH_OK);
    const struct {
        const char* name;
        glh_status (*add)(glh_reader*);
    } filters[] = {
        {"file", [](glh_reader* r) { return glh_filter_file(r, 2); }},
        {"procedure", [](glh_reader* r) { return glh_filter_procedure(r, 1, 1); }},
        {"rule", [](glh_reader* r) { return glh_filter_rule(r, 12, 'S'); }},
    };
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter.name);
        glh_status status = GLH_OK;
        {
            FailingAllocations all;
            status = filter.add(reader);
        }
        EXPECT_EQ(status, GLH_ERROR_NO_MEMORY);
    }
    glh_close(reader);
}
