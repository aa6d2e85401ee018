/*
 * Runs a test scenario in a child process and turns its failed checks, plus any escaping
 * std::exception, into the exit code that GLH_IN_FRESH_PROCESS expects to be zero. The other
 * helpers give each test an empty directory, write and read files byte for byte, capture the
 * standard error stream around an action and set environment variables.
 */
#include "fresh_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace glh::test {

namespace fs = std::filesystem;

void ScenarioChecks::fail(const std::string& message) {
    ++failures_;
    std::cerr << "check failed: " << message << std::endl;
}

void run_scenario_and_exit(const std::function<void(ScenarioChecks&)>& scenario) {
    ScenarioChecks checks;
    try {
        scenario(checks);
    } catch (const std::exception& error) {
        // An exception counts as one more failed check, so the child still ends through std::exit
        // with code 1 instead of unwinding out of the scenario.
        checks.fail(std::string("exception: ") + error.what());
    }
    std::cerr.flush();
    std::exit(checks.failures() == 0 ? 0 : 1);
}

fs::path fresh_test_directory(const std::string& name) {
    std::string test = "outside-tests";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        test = std::string(info->test_suite_name()) + "." + info->name();
    }
    const fs::path directory = fs::path(GLH_TEST_BUILD_DIR) / "scenarios-out" / test / name;
    // Removing first means each call returns an empty directory even when an earlier run left
    // files there.
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

void write_text_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string captured_stderr(const std::function<void()>& action) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    if (capture == nullptr) {
        action();
        return {};
    }
    // The redirect is done on the file descriptor, so output from C stdio and direct writes to
    // descriptor 2 both land in the temporary file. The descriptor is restored before the file is
    // read.
    const int saved = dup(fileno(stderr));
    dup2(fileno(capture), fileno(stderr));
    action();
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

void set_environment(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

}  // namespace glh::test
