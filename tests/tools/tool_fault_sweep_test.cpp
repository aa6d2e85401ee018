// The glh tool under failures swept over its runs: the Nth HDF5 call made
// through the access layer, and the Nth allocation, fail in turn. Whatever
// fails, a run either gives exactly what the unfailed run gives (same
// output, same exit code) or ends with exit code 1, one "glh: " line on the
// standard error stream and no output file. A cut or changed output with
// exit code 0, or a gate that passes, is a fault.
//
// The tool runs in this process (tool_main), so that the failures can be
// armed. This file replaces the global operator new of the test_tools
// program (failing_allocations.h); it allocates as usual unless a sweep
// armed it, and counts only allocations made inside a tool run.
#include <gtest/gtest.h>

#include <fstream>

#include <ostream>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "fault_sweep.h"
#include "glh_fixture.h"
#include "hdf/hdf_access.h"
#include "tool_main.h"
#include "tool_run.h"

using namespace glh;
using namespace glh::test;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exit_code = -1;
    std::string output;  // the -o file, or the standard output
    std::string err;
    bool output_file_left = false;
    bool temporary_left = false;
};

// Runs the tool in this process with `{file}` and `{out}` in the arguments
// replaced; the standard output goes to a file for the time of the run.
Outcome run_in_process(const std::vector<std::string>& arguments, const std::string& glh_path) {
    const fs::path directory = fs::path(glh_path).parent_path();
    const fs::path out = directory / "sweep-out";
    const fs::path captured = directory / "sweep-stdout";
    fs::remove(out);
    std::vector<std::string> words = {"glh"};
    bool writes_file = false;
    for (const std::string& argument : arguments) {
        if (argument == "{file}") {
            words.push_back(glh_path);
        } else if (argument == "{baseline}" || argument == "{deviations}") {
            words.push_back((directory / (argument == "{baseline}" ? "sweep-baseline.json" : "sweep-deviations.toml")).string());
        } else if (argument == "{out}") {
            words.push_back(out.string());
            writes_file = true;
        } else {
            words.push_back(argument);
        }
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    const int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(capture, STDOUT_FILENO);
    close(capture);
    std::ostringstream err;
    std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());

    Outcome outcome;
    {
        CountedAllocations counting;
        outcome.exit_code = tool::tool_main(static_cast<int>(words.size()), argv.data());
    }

    std::cerr.rdbuf(saved_err);
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);

    outcome.err = err.str();
    const std::string standard_output = read_file(captured);
    if (writes_file) {
        outcome.output_file_left = fs::exists(out);
        outcome.output = read_file(out) + standard_output;
    } else {
        outcome.output = standard_output;
    }
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(".sweep-out.", 0) == 0) outcome.temporary_left = true;
    }
    return outcome;
}

struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
};

const Scenario kScenarios[] = {
    {"files", {"files", "{file}", "--format", "json"}},
    {"rules", {"rules", "{file}"}},
    {"models", {"models", "{file}", "--format", "json"}},
    {"violations csv", {"violations", "{file}", "--format", "csv", "-o", "{out}"}},
    {"each file in the models at analysis",
     {"violations", "{file}", "--each-file", "--analysis-model", "--format", "json", "-o", "{out}"}},
    {"sarif in a model", {"violations", "{file}", "--model", "MISRA-C:2004", "--format", "sarif", "-o", "{out}"}},
    {"class and namespace",
     {"violations", "{file}", "--class", "geo::shapes::Shape", "--namespace", "geo", "-o", "{out}"}},
    {"rule and procedure",
     {"violations", "{file}", "--rule", "12 S", "--procedure", "1:1", "--format", "codequality", "-o", "{out}"}},
    {"failing gate", {"summary", "{file}", "--model", "MISRA-C:2004", "--fail-on", "mandatory", "-o", "{out}"}},
    {"gate on each file",
     {"summary", "{file}", "--each-file", "--analysis-model", "--format", "json", "--fail-on", "optional", "-o",
      "{out}"}},
    {"diff with a gate", {"diff", "{file}", "{file}", "--model", "MISRA-C:2004", "--format", "sarif", "--fail-on-new",
                          "mandatory", "-o", "{out}"}},
    {"baseline", {"baseline", "{file}", "-o", "{out}"}},
    {"gate on a baseline and deviations",
     {"summary", "{file}", "--model", "MISRA-C:2004", "--baseline", "{baseline}", "--deviations", "{deviations}",
      "--fail-on", "mandatory", "--format", "json", "-o", "{out}"}},
};

// Most runs one sweep of one scenario makes; a longer scenario is swept with
// a stride that still reaches its first and last failure points.
constexpr long kMaxRunsPerSweep = 150;

class GlhToolFaultSweep : public ::testing::TestWithParam<Failing> {};

TEST_P(GlhToolFaultSweep, AFailedRunIsAnErrorAndNeverAPartialSuccess) {
    const Failing failing = GetParam();
    const std::string path = write_glh_fixture(demo_analysis(), "sweep");
    // A run of this test that was stopped may have left its files.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        if (entry.path().filename().string().rfind(".sweep-out.", 0) == 0) fs::remove(entry.path());
    }
    setenv("CORVANE", tool_profile_directory().c_str(), 1);
    // What the scenarios with a baseline and deviations read.
    const fs::path directory = fs::path(path).parent_path();
    std::ofstream(directory / "sweep-baseline.json") << run_in_process({"baseline", "{file}"}, path).output;
    std::ofstream(directory / "sweep-deviations.toml")
        << "version = 1\n[[deviation]]\nid = \"D\"\nrule = \"c/1S\"\npaths = [\"src/**\"]\n"
           "justification = \"j\"\napproved_by = \"p\"\napproved_on = 2026-01-02\n";
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const Outcome whole = run_in_process(scenario.arguments, path);
        ASSERT_NE(whole.exit_code, 1) << whole.err;
        ASSERT_FALSE(whole.output.empty());

        arm(failing, LONG_MAX);
        const Outcome counting = run_in_process(scenario.arguments, path);
        const long points = counted(failing);
        disarm();
        ASSERT_EQ(counting.output, whole.output);
        ASSERT_GT(points, 0);

        std::vector<long> failing_points;
        const long stride = std::max(1L, points / kMaxRunsPerSweep);
        for (long n = 1; n < points; n += stride) failing_points.push_back(n);
        failing_points.push_back(points);
        for (const long n : failing_points) {
            SCOPED_TRACE("failing point " + std::to_string(n) + " of " + std::to_string(points));
            arm(failing, n);
            const Outcome got = run_in_process(scenario.arguments, path);
            const bool failed = fired(failing);
            disarm();
            EXPECT_TRUE(failed);
            if (got.exit_code == 1) {
                EXPECT_EQ(line_count(got.err), 1) << got.err;
                EXPECT_EQ(got.err.rfind("glh: ", 0), 0u) << got.err;
                EXPECT_FALSE(got.output_file_left);
            } else {
                EXPECT_EQ(got.exit_code, whole.exit_code) << got.err;
                EXPECT_EQ(got.output, whole.output) << got.err;
            }
            EXPECT_FALSE(got.temporary_left);
            EXPECT_EQ(open_hdf5_objects(), 0);
            EXPECT_EQ(hdf::open_file_count(), 0);
            if (::testing::Test::HasFailure()) return;
        }
        const Outcome again = run_in_process(scenario.arguments, path);
        EXPECT_EQ(again.exit_code, whole.exit_code);
        EXPECT_EQ(again.output, whole.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Tool, GlhToolFaultSweep, ::testing::Values(Failing::hdf5_call, Failing::allocation),
                         [](const auto& info) {
                             return info.param == Failing::hdf5_call ? std::string("Hdf5Calls")
                                                                     : std::string("Allocations");
                         });

}  // namespace
