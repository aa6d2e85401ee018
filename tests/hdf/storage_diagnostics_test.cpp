// Storage diagnostics: with the profile variable PRINTDATE set to FALSE the
// logged wrappers' failures, faults caught by the guard and objects left
// open at a file close go to three logs in the current directory; otherwise
// no log is ever created. The switch is asked once per process, so each
// scenario runs in a fresh process.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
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

}  // namespace

TEST(StorageDiagnostics, PrintdateFalseWritesTheThreeLogsInTheCurrentDirectory) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        const fs::path current = prepare("[C/C++ VANT Corvane]\nPRINTDATE=FALSE\n");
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
