// Running the built glh tool from a test: its exit code, standard output and
// standard error, each run in the running test's own fixture directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "glh_fixture.h"

namespace glh::test {

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a command line through the shell; a crash shows as an exit code
// above 128.
inline ToolRun run_command(const std::string& command_line) {
    const std::filesystem::path directory = std::filesystem::path(glh_fixture_path("tool-run")).parent_path();
    const std::filesystem::path out = directory / "tool.out";
    const std::filesystem::path err = directory / "tool.err";
    const std::string command =
        command_line + " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out);
    run.err = read_file(err);
    return run;
}

// The directory of the running test, with a profile that holds the main
// section and nothing else: the tool runs as in an installation. Without
// one, the first failed storage call that asks the profile whether to log
// it would also report the missing profile on the standard error stream.
inline std::string tool_profile_directory() {
    const std::filesystem::path directory = std::filesystem::path(glh_fixture_path("tool-run")).parent_path();
    std::ofstream(directory / "Corvane.ini") << "[C/C++ VANT Corvane]\n";
    return directory.string();
}

// The tool with its arguments, quoted, run with that profile.
inline std::string tool_command(const std::vector<std::string>& arguments) {
    std::string command = "CORVANE=" + shell_quoted(tool_profile_directory()) + " " + shell_quoted(GLH_TOOL_PATH);
    for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
    return command;
}

inline ToolRun run_tool(const std::vector<std::string>& arguments) { return run_command(tool_command(arguments)); }

inline int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A failed run: exit code 1, nothing on standard output, and one line on
// the standard error stream that starts with `message`.
inline void expect_failure(const ToolRun& run, const std::string& message) {
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
}

}  // namespace glh::test
