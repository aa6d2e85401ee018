// The reading subcommands fail with exit code 1 and one line on the
// standard error stream: unreadable files, unknown names, bad option texts
// and failed writes.
#include <gtest/gtest.h>

#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "tool_run.h"

using namespace glh::test;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

std::string demo_file() { return write_glh_fixture(demo_analysis(), "demo"); }

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;  // "DEMO" stands for the demo file
    const char* message;
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class GlhReadingErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GlhReadingErrors, OneLineAndExitCodeOne) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "DEMO") argument = demo_file();
    }
    expect_failure(run_tool(arguments), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlhReadingErrors,
    ::testing::Values(
        ErrorCase{"MissingFile", {"violations", "/nonexistent/x.glh"}, "glh: cannot open /nonexistent/x.glh: no such file"},
        ErrorCase{"NotGlh", {"summary", GLH_SOURCE_DIR "/README.md"}, "glh: cannot open " GLH_SOURCE_DIR "/README.md: not a GLH file"},
        ErrorCase{"UnknownSet", {"violations", "DEMO", "--set", "other"}, "glh: unknown set \"other\" (sets: \"demo\")"},
        ErrorCase{"UnknownModel", {"summary", "DEMO", "--model", "MISRA"}, "glh: unknown model \"MISRA\" (models: "},
        ErrorCase{"UnknownRule", {"violations", "DEMO", "--rule", "99 S"}, "glh: unknown rule \"99 S\""},
        ErrorCase{"UnknownClass", {"violations", "DEMO", "--class", "Shape"}, "glh: unknown class \"Shape\""},
        ErrorCase{"UnknownNamespace", {"summary", "DEMO", "--namespace", "shapes"}, "glh: unknown namespace \"shapes\""},
        ErrorCase{"BadRule", {"violations", "DEMO", "--rule", "S12"}, "glh: --rule S12: expected NUMBER LETTER"},
        ErrorCase{"BadProcedure", {"violations", "DEMO", "--procedure", "1"}, "glh: --procedure 1: expected MODULE:PROCEDURE"},
        ErrorCase{"BadLevel", {"summary", "DEMO", "--fail-on", "severe"}, "glh: --fail-on severe: expected mandatory"},
        ErrorCase{"BadMinLevel", {"violations", "DEMO", "--min-level", "5"}, "glh: --min-level 5: expected mandatory"},
        ErrorCase{"BadSarifLevel", {"violations", "DEMO", "--sarif-level", "mandatory=fatal"}, "glh: --sarif-level mandatory=fatal"},
        ErrorCase{"InModelOnlyWithoutModel", {"violations", "DEMO", "--in-model-only"}, "glh: --in-model-only needs --model"},
        ErrorCase{"UnknownLanguage", {"rules", "DEMO", "--language", "Cobra"}, "glh: unknown language \"Cobra\""},
        ErrorCase{"UnknownFormat", {"violations", "DEMO", "--format", "xml"}, "glh: --format: xml not in"},
        ErrorCase{"SetAndEachFile", {"violations", "DEMO", "--set", "demo", "--each-file"}, "glh: --set excludes --each-file"},
        ErrorCase{"UnwritableOutput", {"violations", "DEMO", "-o", "/nonexistent/out.csv"}, "glh: cannot write /nonexistent/out.csv"}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk, as a file-size limit of 0 bytes makes it: every write to a
// file fails. The messages and the exit code come through a pipe, which
// the limit spares.
TEST(GlhWriteFailures, AFullDiskIsAnError) {
    const std::string glh = demo_file();
    const std::string target = (fs::path(glh).parent_path() / "out").string();
    const auto limited = [&](const std::vector<std::string>& arguments, const std::string& redirect) {
        return run_command("( trap '' XFSZ; ulimit -f 0; " + tool_command(arguments) + redirect +
                           "; echo \"exit $?\" >&2 ) 2>&1 | cat").out;
    };
    for (const char* format : {"text", "sarif", "csv"}) {
        EXPECT_EQ(limited({"violations", glh, "--format", format}, " >" + shell_quoted(target)), "glh: cannot write the standard output: File too large\nexit 1\n") << format;
    }
    fs::remove(target);
    EXPECT_EQ(limited({"summary", glh, "-o", target}, ""), "glh: cannot write " + target + ": File too large\nexit 1\n");
    EXPECT_FALSE(fs::exists(target));  // no cut file is left

    // The device itself, where there is one.
    if (fs::is_character_file("/dev/full")) {
        const ToolRun full = run_command("{ " + tool_command({"violations", glh}) + " >/dev/full; }");
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_EQ(full.err, "glh: cannot write the standard output: No space left on device\n");
    }
}

TEST(GlhWriteFailures, AClosedPipeIsAnError) {
    const std::string glh = demo_file();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody reads
    const std::string err = fs::path(glh).parent_path() / "pipe.err";
    const std::string profile = tool_profile_directory();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err_fd, STDERR_FILENO);
        setenv("CORVANE", profile.c_str(), 1);
        execl(GLH_TOOL_PATH, "glh", "violations", glh.c_str(), "--format", "json", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(err), "glh: cannot write the standard output: Broken pipe\n");
}

// A file named with -o that could not be written whole is not left behind.
TEST(GlhWriteFailures, NoCutFileIsLeft) {
    const std::string out = (fs::path(demo_file()).parent_path() / "out.sarif").string();
    std::ofstream(out) << "old";
    expect_failure(run_tool({"violations", demo_file(), "--set", "nothing", "-o", out}), "glh: unknown set");
    EXPECT_TRUE(fs::exists(out));  // the error came before the output was opened
}

// A link made afresh: a fixture directory outlives a run.
void fresh_symlink(const fs::path& to, const fs::path& link) {
    fs::remove(link);
    fs::create_symlink(to, link);
}

// The names in a directory, for telling that a run left nothing behind.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A regular file is replaced only by a whole document: a failed write
// leaves it as it was, with no temporary file beside it; a good one
// replaces it with the file's own mode kept, and through a link replaces
// the file the link names.
TEST(GlhOutputTargets, ARegularFileIsReplacedOnlyWhole) {
    const std::string glh = demo_file();
    const fs::path directory = fs::path(glh).parent_path() / "targets";
    fs::remove_all(directory);  // left by an earlier run
    fs::create_directories(directory);
    const std::string target = (directory / "report.json").string();
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto before = names_in(directory);

    const ToolRun cut = run_command("( trap '' XFSZ; ulimit -f 0; " +
                                    tool_command({"summary", glh, "--format", "json", "-o", target}) + " )");
    EXPECT_EQ(cut.exit_code, 1) << cut.err;
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(directory), before);

    const ToolRun whole = run_tool({"summary", glh, "--format", "json", "-o", target});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(read_file(target), run_tool({"summary", glh, "--format", "json"}).out);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(directory), before);

    const fs::path link = directory / "link.json";
    fresh_symlink("report.json", link);
    ASSERT_EQ(run_tool({"violations", glh, "--format", "csv", "-o", link.string()}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), run_tool({"violations", glh, "--format", "csv"}).out);
}

// What is not a regular file (a device, a pipe) is written as it is and
// never removed, even when the write fails.
TEST(GlhOutputTargets, ADeviceOrPipeIsWrittenAndKept) {
    const std::string glh = demo_file();
    const fs::path directory = fs::path(glh).parent_path();
    if (fs::is_character_file("/dev/full")) {
        const fs::path link = directory / "full-link";
        fresh_symlink("/dev/full", link);
        expect_failure(run_tool({"violations", glh, "-o", link.string()}),
                       "glh: cannot write " + link.string() + ": No space left on device");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
        // A device node of our own, where the system lets us make one.
        const fs::path node = directory / "full";
        fs::remove(node);
        if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
            expect_failure(run_tool({"summary", glh, "-o", node.string()}),
                           "glh: cannot write " + node.string() + ": No space left on device");
            EXPECT_TRUE(fs::is_character_file(node));
        }
    }

    const fs::path fifo = directory / "fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path received = directory / "received";
    const ToolRun through = run_command("cat " + shell_quoted(fifo.string()) + " >" + shell_quoted(received.string()) +
                                        " & " + tool_command({"violations", glh, "--format", "csv", "-o",
                                                              fifo.string()}) +
                                        "; status=$?; wait; exit $status");
    EXPECT_EQ(through.exit_code, 0) << through.err;
    EXPECT_EQ(read_file(received), run_tool({"violations", glh, "--format", "csv"}).out);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// -o naming the file read is refused before anything is written, through
// any name for it.
TEST(GlhOutputTargets, TheInputFileIsNeverAnOutput) {
    const std::string glh = demo_file();
    const std::string before = read_file(glh);
    const fs::path link = fs::path(glh).parent_path() / "same.glh";
    fresh_symlink(glh, link);
    for (const std::string& target : {glh, link.string()}) {
        expect_failure(run_tool({"violations", glh, "-o", target}),
                       "glh: cannot write " + target + ": it is the input file");
        expect_failure(run_tool({"summary", link.string(), "-o", target}),
                       "glh: cannot write " + target + ": it is the input file");
    }
    EXPECT_EQ(read_file(glh), before);
}

}  // namespace
