// Scenarios that need the process as it starts: the profile and the
// environment services, and the storage diagnostics switch, are worked out
// once per process and never reset. Each scenario runs in a fresh process (a
// death test in the "threadsafe" style: the test program is started again
// and runs only that test), so the test programs still pass when run whole,
// shuffled or repeated.
//
// Inside the scenario, gtest's assertions cannot report; the scenario
// records its checks with ScenarioChecks, whose failures go to the standard
// error stream (shown by gtest when the scenario fails) and set the exit
// code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace glh::test {

class ScenarioChecks {
public:
    template <class Actual, class Expected>
    void equal(const Actual& actual, const Expected& expected, const std::string& what) {
        if (actual == expected) return;
        std::ostringstream message;
        message << what << ": got [" << actual << "], expected [" << expected << "]";
        fail(message.str());
    }
    void check(bool condition, const std::string& what) {
        if (!condition) fail(what);
    }
    void fail(const std::string& message);
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

// Runs the scenario in a fresh process and expects it to pass every check.
// Call it once per scenario from a test body (a loop of cases may call it
// once per case).
#define GLH_IN_FRESH_PROCESS(...)                                                                     \
    do {                                                                                              \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                               \
        const std::function<void(::glh::test::ScenarioChecks&)> glh_scenario = (__VA_ARGS__);        \
        EXPECT_EXIT(::glh::test::run_scenario_and_exit(glh_scenario), ::testing::ExitedWithCode(0), ""); \
    } while (false)

[[noreturn]] void run_scenario_and_exit(const std::function<void(ScenarioChecks&)>& scenario);

// A new empty directory for the running test under the build tree:
// GLH_TEST_BUILD_DIR/scenarios-out/<Suite>.<Test>/<name>.
std::filesystem::path fresh_test_directory(const std::string& name);

// Writes text to the file, replacing it.
void write_text_file(const std::filesystem::path& path, const std::string& text);

// The whole file as bytes; empty when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

// Runs action with the standard error stream going to a file and returns
// what was written to it.
std::string captured_stderr(const std::function<void()>& action);

// Sets or (for null) removes an environment variable.
void set_environment(const char* name, const char* value);

}  // namespace glh::test
