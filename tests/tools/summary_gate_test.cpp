// glh summary: the counts per level, rule and file on the bundled example,
// and the exit codes of the --fail-on gate.
#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "tool_run.h"

using namespace glh::test;
using nlohmann::json;

namespace {

std::string demo_file() { return write_glh_fixture(demo_analysis(), "demo"); }

}  // namespace

// Each file read with the model at analysis of its language: MISRA-C:2004
// for the C files, MISRA-C++:2008 for the C++ file. 27 S and 41 C are in
// neither.
TEST(GlhSummary, CountsPerLevelRuleAndFileInTheModelsAtAnalysis) {
    const ToolRun run = run_tool({"summary", demo_file(), "--each-file", "--analysis-model", "--format", "json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json summary = json::parse(run.out);
    EXPECT_EQ(summary["schema"], "glh-summary");
    EXPECT_EQ(summary["schema_version"], 1);
    EXPECT_EQ(summary["model"], "MISRA-C:2004, MISRA-C++:2008");
    std::vector<std::string> levels;
    for (const json& level : summary["levels"]) {
        levels.push_back(level["name"].get<std::string>() + " " + level["description"].get<std::string>() + " " +
                         std::to_string(level["rules"].get<int>()) + " " +
                         std::to_string(level["violations"].get<int>()) + " " + level["verdict"].get<std::string>());
    }
    EXPECT_EQ(levels, (std::vector<std::string>{"Mandatory Required 2 3 fail", "Optional Advisory 1 1 fail",
                                                "Informational Document only 0 0 pass", "Checking Checking 0 0 pass"}));
    EXPECT_EQ(summary["violations"], 4);
    EXPECT_EQ(summary["not_in_model"], 2);
    EXPECT_EQ(summary["rules"][0], json::parse(R"({"rule_id": "c/12S", "rule": "12 S", "language": "C",
        "rule_text": "No brackets to loop body.", "level": 1, "violations": 2})"));
    EXPECT_EQ(summary["files"][0], json::parse(R"({"file": "src/main.c", "violations": 2})"));
    EXPECT_EQ(summary["gate"], nullptr);
}

struct GateCase {
    const char* name;
    std::vector<std::string> options;
    int exit_code;
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GlhSummaryGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(GlhSummaryGate, EndsWithTheGatesExitCode) {
    std::vector<std::string> arguments = {"summary", demo_file()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(GetParam().exit_code == 2 ? "FAILED" : "passed"), std::string::npos) << run.out;
}

// The demo in MISRA-C:2004: 12 S Mandatory (three times), 1 S Optional; the
// rest are not in the model. Without a model, the default levels count.
INSTANTIATE_TEST_SUITE_P(
    Gates, GlhSummaryGate,
    ::testing::Values(GateCase{"MandatoryFound", {"--model", "MISRA-C:2004", "--fail-on", "mandatory"}, 2},
                      GateCase{"ByNumber", {"--model", "MISRA-C:2004", "--fail-on", "1"}, 2},
                      GateCase{"OnlyAdvisoryLeft", {"--model", "MISRA-C:2004", "--rule", "1 S", "--fail-on", "Mandatory"}, 0},
                      GateCase{"OptionalOrAbove", {"--model", "MISRA-C:2004", "--rule", "1 S", "--fail-on", "optional"}, 2},
                      GateCase{"NotInTheModel", {"--model", "MISRA-C++:2008", "--rule", "41 C", "--fail-on", "checking"}, 0},
                      GateCase{"DefaultLevels", {"--rule", "41 C", "--fail-on", "C"}, 2},
                      GateCase{"DefaultLevelsAbove", {"--rule", "41 C", "--fail-on", "informational"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The bundled example with its set's results library damaged.
struct DamageCase {
    const char* name;
    void (*damage)(json& library);
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

json& set_results_library(json& description) {
    for (json& repository : description["repositories"]) {
        if (repository["tag"] != "glq") continue;
        for (json& library : repository["libraries"]) {
            if (library["name"] == "demo") return library;
        }
    }
    throw std::runtime_error("the example has no results library for its set");
}

class GlhSummaryGateOnDamage : public ::testing::TestWithParam<DamageCase> {};

}  // namespace

// What cannot be read is never "passed": the gate ends with exit code 1 and
// the reason, not with 0 violations.
TEST_P(GlhSummaryGateOnDamage, AFailedReadIsAnErrorNotAPass) {
    json description = demo_analysis();
    GetParam().damage(set_results_library(description));
    const std::string path = write_glh_fixture(description, "damaged-set");
    for (const char* format : {"text", "json"}) {
        SCOPED_TRACE(format);
        const ToolRun run = run_tool({"summary", path, "--format", format, "--fail-on", "mandatory"});
        expect_failure(run, "glh: cannot read " + path + ": ");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, GlhSummaryGateOnDamage,
    ::testing::Values(DamageCase{"NoRecordDataset",
                                 [](json& library) {
                                     library["entries"] = json::array();
                                     library["no_dataset"] = true;
                                     library["indexes"] = json::object();
                                 }},
                      DamageCase{"UnreadableProcedureKeys",
                                 [](json& library) {
                                     for (json& key : library["indexes"]["Functions"]) {
                                         key.erase("entries");
                                         key["damage"] = "unreadable";
                                     }
                                 }},
                      DamageCase{"UnreadableIncludeKey",
                                 [](json& library) {
                                     for (json& key : library["indexes"]["Includes"]) {
                                         key.erase("entries");
                                         key["damage"] = "unreadable";
                                     }
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });
