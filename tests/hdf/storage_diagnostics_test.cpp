// Storage diagnostics: with the profile variable PRINTDATE set to FALSE the
// logged wrappers' failures, faults caught by the guard and objects left
// open at a file close go to three logs in the current directory; otherwise
// no log is ever created. The switch is asked once per process, so each
// scenario runs in a fresh process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "glh_fixture.h"
#include "hdf/hdf_access.h"

using namespace glh;
using namespace glh::test;

namespace {

namespace fs = std::filesystem;

const char* const kLayerFile = GLH_SOURCE_DIR "/src/hdf/hdf_access.cpp";

// Points CORVANE at a profile with the text (none for null) and makes a
// fresh directory the current one; returns that directory.
fs::path prepare(const char* profile_text) {
    const fs::path profile = fresh_test_directory("profile");
    if (profile_text != nullptr) write_text_file(profile / "Corvane.ini", profile_text);
    set_environment("CORVANE", profile.c_str());
    const fs::path current = fresh_test_directory("current");
    fs::current_path(current);
    return current;
}

herr_t throwing_callback(hid_t, const char*, const H5L_info_t*, void*) { throw std::runtime_error("callback"); }

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string result_line(const char* wrapper, const std::string& id, int line, const char* file) {
    return printed("%12d %12s %12s %30s %8d %s\n", -1, id.c_str(), "test_hdf", wrapper, line, file);
}

// The layer's own line, read from an exception line (it follows the
// wrapper's name).
int own_line(const std::string& line) { return line.size() > 65 ? std::atoi(line.substr(57, 8).c_str()) : -1; }

// Makes every kind of report: failed calls of logged and probing wrappers,
// two faults inside an iteration (without and with a caller file) and two
// file closes asking for the handles report, with two objects of the file
// open and with only the file. Returns the root group's id.
long long make_every_report(ScenarioChecks& checks) {
    const std::string path = write_glh_fixture(small_glh_description());
    checks.check(HDFLexists(-1, "x", "caller.cpp", 11) < 0, "HDFLexists fails");
    checks.check(HDFGopen(-1, "x", "caller.cpp", 12) < 0, "HDFGopen fails");
    checks.check(HDFFopen("/nonexistent/x.glh", H5F_ACC_RDONLY, H5P_DEFAULT, "caller.cpp", 13) < 0, "HDFFopen fails");
    checks.check(HDFTcreateCompound(0, "caller.cpp", 14) < 0, "HDFTcreateCompound fails");

    const hid_t file = HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, "caller.cpp", 15);
    const hid_t root = HDFGopen(file, "/", "caller.cpp", 16);
    checks.check(file >= 0 && root >= 0, "file and root group open");
    checks.check(HDFLiterateEx(root, false, 1, throwing_callback, nullptr, "", 17) < 0, "fault without caller file");
    checks.check(HDFLiterateEx(root, false, 1, throwing_callback, nullptr, "caller.cpp", 18) < 0, "fault");
    checks.check(HDFFclose(file, true, "caller.cpp", 19) >= 0, "close with two objects open");
    HDFGclose(root, "caller.cpp", 20);

    const hid_t alone = HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, "caller.cpp", 21);
    checks.check(HDFFclose(alone, true, "caller.cpp", 22) >= 0, "close with only the file open");
    return root;
}

// The profile that switches the logs on.
const char* const kLogsOn = "[C/C++ VANT Corvane]\nPRINTDATE=FALSE\n";

struct ProbeRun {
    bool finished = false;  // false: still running after 30 seconds, and killed
    std::string out;
};

// Runs the probe program (diagnostics_probe.cpp) from `executable`, named
// `program` in its argv[0], in the current directory `current`, with
// CORVANE naming `profile`.
ProbeRun run_probe(const std::string& executable, const std::string& program, const fs::path& current,
                   const fs::path& profile) {
    ProbeRun run;
    int out[2];
    if (pipe(out) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        setenv("CORVANE", profile.c_str(), 1);
        if (chdir(current.c_str()) != 0) _exit(126);
        // An argument after the program, so that the command line names it.
        execl(executable.c_str(), program.c_str(), "probe", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            close(out[0]);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    return run;
}

// A profile that switches the logs on, in a fresh directory of that name.
fs::path logs_on_profile() {
    const fs::path profile = fresh_test_directory("profile");
    write_text_file(profile / "Corvane.ini", kLogsOn);
    return profile;
}

}  // namespace

TEST(StorageDiagnostics, PrintdateFalseWritesTheThreeLogsInTheCurrentDirectory) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        const fs::path current = prepare(kLogsOn);
        const std::string root = printed("%12lld", make_every_report(checks));

        // The probing opens (HDFGopen, HDFFopen) write nothing; a wrapper
        // without a main id leaves its column blank.
        checks.equal(read_text_file(current / "glhapi.log"),
                     result_line("HDFLexists", printed("%12d", -1), 11, "caller.cpp") +
                         result_line("HDFTcreateCompound", "", 14, "caller.cpp") +
                         result_line("HDFLiterateEx", root, 17, "") + result_line("HDFLiterateEx", root, 18, "caller.cpp"),
                     "glhapi.log");

        const std::string exceptions = read_text_file(current / "glhapiexception.log");
        const int line = own_line(exceptions);
        checks.check(line > 0, "own line");
        checks.equal(exceptions,
                     printed("%12s %12s %30s %8d %8s %s\n", "", "test_hdf", "HDFLiterateEx", line, "", kLayerFile) +
                         printed("%12s %12s %30s %8d %8d %s %s\n", "", "test_hdf", "HDFLiterateEx", line, 18,
                                 kLayerFile, "caller.cpp"),
                     "glhapiexception.log");

        // Only the close with the root group still open is reported.
        checks.equal(read_text_file(current / "glhapihandles.log"),
                     std::string("Process = test_hdf\n\n"
                                 "Number of objects open = 2\n\n"
                                 "Number of Datasets open = 0\n\n"
                                 "Number of Groups open = 1\n\n"
                                 "Number of Datatypes open = 0\n\n"
                                 "Number of Attributes open = 0\n\n"
                                 "\n\nOpen objects :\n\t/\n\t/\n\n"),
                     "glhapihandles.log");
    });
}

TEST(StorageDiagnostics, WithoutPrintdateFalseNoLogIsEverCreated) {
    const struct {
        const char* name;
        const char* profile;  // null: no profile file
    } cases[] = {
        {"no profile", nullptr},
        {"PRINTDATE undefined", "[C/C++ VANT Corvane]\nOTHER=FALSE\n"},
        {"PRINTDATE TRUE", "[C/C++ VANT Corvane]\nPRINTDATE=TRUE\n"},
        {"PRINTDATE not a truth value", "[C/C++ VANT Corvane]\nPRINTDATE=0\n"},
        {"PRINTDATE outside the searched sections", "[C/C++ VANT Corvane]\n[Other]\nPRINTDATE=FALSE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GLH_IN_FRESH_PROCESS([&](ScenarioChecks& checks) {
            const fs::path current = prepare(c.profile);
            captured_stderr([&] { make_every_report(checks); });
            checks.check(fs::is_empty(current), "no file in the current directory");
        });
    }
}

// A log's name already taken by something else than a regular file: a
// link is not followed (its target, or the file it would create, is left
// alone), and a FIFO is neither waited on nor written, with or without a
// reader. The failed call goes on as if the log could not be opened.
TEST(StorageDiagnostics, ALogNameTakenByALinkOrAFifoIsSkipped) {
    const struct {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& aside)> take;
        std::function<void(const fs::path& log, const fs::path& aside)> check;
    } cases[] = {
        {"link to a file",
         [](const fs::path& log, const fs::path& aside) {
             write_text_file(aside / "target", "untouched");
             fs::create_symlink(aside / "target", log);
         },
         [](const fs::path& log, const fs::path& aside) {
             EXPECT_EQ(read_text_file(aside / "target"), "untouched");
             EXPECT_TRUE(fs::is_symlink(log));
         }},
        {"dangling link",
         [](const fs::path& log, const fs::path& aside) { fs::create_symlink(aside / "created", log); },
         [](const fs::path&, const fs::path& aside) { EXPECT_FALSE(fs::exists(aside / "created")); }},
        {"FIFO without a reader", [](const fs::path& log, const fs::path&) { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); },
         [](const fs::path& log, const fs::path&) { EXPECT_TRUE(fs::is_fifo(log)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path profile = logs_on_profile();
        const fs::path current = fresh_test_directory("current");
        const fs::path aside = fresh_test_directory("aside");
        c.take(current / "glhapi.log", aside);
        EXPECT_TRUE(run_probe(GLH_DIAGNOSTICS_PROBE, "diagnostics_probe", current, profile).finished)
            << "the probe did not end";
        c.check(current / "glhapi.log", aside);
    }

    // A FIFO that has a reader: nothing is written to it.
    const fs::path current = fresh_test_directory("current");
    const fs::path fifo = current / "glhapi.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(run_probe(GLH_DIAGNOSTICS_PROBE, "diagnostics_probe", current, logs_on_profile()).finished);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "written to the FIFO";
    close(reader);
}

// The program name comes from the process command line, which its caller
// chooses: control characters in it are escaped, so each report stays on
// its line.
TEST(StorageDiagnostics, ControlCharactersInTheProgramNameAreEscaped) {
    const fs::path current = fresh_test_directory("current");
    const ProbeRun run = run_probe(GLH_DIAGNOSTICS_PROBE, "/any/where/probe\nforged line\x1b[2J", current,
                                   logs_on_profile());
    ASSERT_TRUE(run.finished);
    const std::string log = read_text_file(current / "glhapi.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(" probe\\nforged"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

// In a set-user-id or set-group-id process the environment is its
// caller's: CORVANE does not choose the profile there, so the caller cannot
// switch the logs on. The same probe started plainly does write them.
TEST(StorageDiagnostics, ASecureProcessTakesNoProfileDirectoryFromItsEnvironment) {
    if (fs::exists("/etc/Corvane.ini")) GTEST_SKIP() << "a system profile exists";
    // A set-group-id copy of the probe, of a group that is not ours.
    const fs::path copies = fresh_test_directory("copies");
    const fs::path probe = copies / "diagnostics_probe";
    fs::copy_file(GLH_DIAGNOSTICS_PROBE, probe);
    gid_t other = getegid() == 0 ? 65534 : getegid();
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (gid_t group : groups) {
        if (group != getegid()) other = group;
    }
    if (other == getegid() || chown(probe.c_str(), static_cast<uid_t>(-1), other) != 0 ||
        chmod(probe.c_str(), 02755) != 0) {
        GTEST_SKIP() << "no other group to make the probe set-group-id with";
    }

    const fs::path profile = logs_on_profile();
    const fs::path plain = fresh_test_directory("plain");
    const ProbeRun control = run_probe(GLH_DIAGNOSTICS_PROBE, "diagnostics_probe", plain, profile);
    ASSERT_EQ(control.out, "secure 0\n");
    EXPECT_TRUE(fs::exists(plain / "glhapi.log"));

    const fs::path secure = fresh_test_directory("secure");
    const ProbeRun run = run_probe(probe.string(), "diagnostics_probe", secure, profile);
    if (run.out != "secure 1\n") GTEST_SKIP() << "the system runs set-group-id programs without secure mode";
    EXPECT_TRUE(fs::is_empty(secure));
}
