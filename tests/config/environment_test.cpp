// Environment services: the installation and start-in directories, the tool
// language directories, active languages, the program name and log file
// names. What is worked out once per process is tested in fresh processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/environment.h"
#include "fresh_process.h"

using namespace glh;
using namespace glh::test;

namespace {

namespace fs = std::filesystem;

fs::path use_profile(const std::string& text) {
    const fs::path directory = fresh_test_directory("profile");
    write_text_file(directory / "Corvane.ini", "[C/C++ VANT Corvane]\n" + text);
    set_environment("CORVANE", directory.c_str());
    return directory;
}

}  // namespace

TEST(Environment, ProgramNameComesFromTheCommandLine) {
    // Each case traces the naming rule. The name comes from the first word, unquoted when it opens
    // with a quote (even one that never closes). The word loses its directory and only its last
    // extension, so "dir/a.b.c x" gives "a.b". A tab ends the word like a blank. Empty or null
    // text gives an empty name.
    const struct {
        const char* command_line;
        const char* name;
    } cases[] = {
        {"/usr/bin/prog -v", "prog"},
        {"\"/opt/my tools/prog.bin\" -v", "prog"},
        {"\"/opt/my tools/prog.bin\"", "prog"},
        {"\"unterminated path/tool.x", "tool"},
        {"dir/a.b.c x", "a.b"},
        {"prog\t-v", "prog"},
        {"prog", ""},  // a command line without a blank has no program name
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line ? c.command_line : "(null)");
        EXPECT_EQ(program_name_from_command_line(c.command_line), c.name);
    }

    // The literal holds four NUL-ended arguments, the third of them empty, and sizeof also counts
    // the NUL the compiler adds at the end. Arguments with a blank, and the empty one, come back
    // in quotes, joined by single blanks.
    const char arguments[] = "/opt/my tools/prog\0-v\0\0two words";
    EXPECT_EQ(command_line_from_arguments(arguments, sizeof arguments), "\"/opt/my tools/prog\" -v \"\" \"two words\"");
    // A length of five cuts inside the first argument before its blank, so those five bytes come
    // back unquoted. A null buffer gives an empty line whatever the length.
    EXPECT_EQ(command_line_from_arguments(arguments, 5), "/opt/");
    EXPECT_EQ(command_line_from_arguments(nullptr, 4), "");
}

TEST(Environment, LanguageCodeDecoratesTextWithinTheBuffer) {
    // Code 6 adds CPP or cpp, 2 adds c and 13 adds JAVA. as_prefix puts the code before the text,
    // otherwise after it. upper capitalises the whole result, so "x" becomes "XJAVA". Codes 0, 17,
    // 18 and -1 leave the text as it is and still return true. The capacity counts the NUL:
    // "cppabc" needs seven bytes, so 7 succeeds and 6 returns false with the buffer untouched.
    const struct {
        int code;
        const char* text;
        bool upper;
        bool as_prefix;
        std::size_t capacity;
        const char* expected;
        bool result;
    } cases[] = {
        {6, "TLDIR_OVERRIDE", true, true, 64, "CPPTLDIR_OVERRIDE", true},
        {0, "TLDIR_OVERRIDE", true, true, 64, "TLDIR_OVERRIDE", true},
        {2, "calls", false, false, 64, "callsc", true},
        {13, "x", true, false, 64, "XJAVA", true},
        {17, "abc", true, true, 64, "ABC", true},   // no row: empty short name
        {18, "abc", true, true, 64, "abc", true},   // outside: unchanged
        {-1, "abc", true, true, 64, "abc", true},
        {6, "abc", false, true, 7, "cppabc", true},
        {6, "abc", false, true, 6, "abc", false},   // does not fit: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        char buffer[64] = "";
        std::strcpy(buffer, c.text);
        EXPECT_EQ(decorate_with_language_code(c.code, buffer, c.capacity, c.upper, c.as_prefix), c.result);
        EXPECT_STREQ(buffer, c.expected);
    }
    // A null buffer is not written, and the call still reports success.
    EXPECT_TRUE(decorate_with_language_code(6, nullptr, 10, true, true));
}

TEST(Environment, UndefinedHolmIsReportedOnceAndLeavesTheSuffix) {
    // The main section exists but is empty, so HOLM is undefined. The first lookup prints a report
    // naming the profile, the command line and the current directory (with a trailing separator),
    // then falls back to the bare suffix. The second lookup prints nothing.
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        const fs::path directory = use_profile("");
        const fs::path current = fresh_test_directory("current");
        // The directory is changed before the first query, so both the report and the start-in
        // path name it.
        fs::current_path(current);
        std::string messages = captured_stderr(
            [&] { checks.equal(installation_directory("bin"), std::string("bin"), "first call"); });
        checks.equal(messages,
                     "Profile variable HOLM is undefined in " + (directory / "Corvane.ini").string() +
                         "\n\nCurrent command line:\n" + process_command_line() + "\n\nCurrent directory:\n" +
                         current.string() + "/\n\n",
                     "message");
        checks.check(process_command_line().find("test_config") != std::string::npos, "command line");
        messages = captured_stderr(
            [&] { checks.equal(installation_directory("bin"), std::string("bin"), "second call"); });
        checks.equal(messages, "", "second message");
        // The start-in path is the current directory with the argument appended after a separator.
        checks.equal(start_in_directory("x"), current.string() + "/x", "start in");
    });
}

TEST(Environment, ToolLanguageDirectoriesFromTheInstallationOrTheOverride) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        // C++ has no CPPTLDIR_OVERRIDE here, so it uses the installation. TLDIR_OVERRIDE, which is
        // the name decorate gives for code 0, serves code 0 only.
        use_profile("HOLM=/opt/vant\nCTLDIR_OVERRIDE=/tools\nTLDIR_OVERRIDE=/base/\nJAVATLDIR_OVERRIDE=\n");
        checks.equal(installation_directory("bin"), std::string("/opt/vant/bin"), "installation");
        // For C++ the installation path gains cpp/cpp, followed by the argument as given.
        checks.equal(tool_language_directory("/s", 6), std::string("/opt/vant/cpp/cpp/s"), "C++");
        // JAVATLDIR_OVERRIDE is present but empty, which counts as absent.
        checks.equal(tool_language_directory("", 13), std::string("/opt/vant/java/java"), "empty override");
        checks.equal(tool_language_directory("", 2), std::string("/tools/c"), "C override");
        // The override is joined with a separator even though it already ends with one, hence the
        // double slash.
        checks.equal(tool_language_directory("", 0), std::string("/base//c"), "code 0 override");
        // Data paths put the file directly in the language's directory under the installation, or
        // directly in the override for C, without the inner language level that tool directories
        // have.
        checks.equal(language_data_path("calls.ini", 6), std::string("/opt/vant/cpp/calls.ini"), "C++ data");
        checks.equal(language_data_path("calls.ini", 2), std::string("/tools/calls.ini"), "C data");
    });
    // With no override at all, code 0 falls back to the installation and takes c as its directory.
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        use_profile("HOLM=/opt/vant\n");
        checks.equal(tool_language_directory("", 0), std::string("/opt/vant/c"), "code 0");
    });
}

TEST(Environment, ActiveLanguagesAreCAndCppUnlessSetFirst) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        // Asking first fixes the default set: only codes 2 and 6 are active, and a later attempt
        // to set the list is refused.
        for (int code = -1; code <= 18; ++code) {
            checks.equal(is_language_active(code), code == 2 || code == 6, "code " + std::to_string(code));
        }
        checks.equal(set_active_language_list("Java"), false, "set after the first question");
    });
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        // Set before any question, the list is split on slashes and blanks around a name are
        // allowed. Java is code 13, the other names make 15 and 16 active, and within 0..17 None
        // and the repeated Java add no further code.
        checks.equal(set_active_language_list(" Ada95 /Java/None/C#/Java"), true, "set");
        for (int code = 0; code <= 17; ++code) {
            checks.equal(is_language_active(code), code == 15 || code == 13 || code == 16,
                         "code " + std::to_string(code));
        }
    });
}

TEST(Environment, ProgramNameAndLogFileNames) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        // The program name is the test binary's name. The log name is the prefix, an underscore,
        // that name and ".log".
        checks.equal(program_name(), std::string("test_config"), "program name");
        char name[64] = "";
        log_file_name(name, sizeof name, "glhapi");
        checks.equal(name, std::string("glhapi_test_config.log"), "log file name");
        // A buffer that already holds a name is left as it is, so the new prefix has no effect.
        log_file_name(name, sizeof name, "other");
        checks.equal(name, std::string("glhapi_test_config.log"), "a filled buffer is left alone");
        char small[8] = "";
        // Eight bytes hold seven characters and the NUL, so the name is cut after "glhapi_".
        log_file_name(small, sizeof small, "glhapi");
        checks.equal(small, std::string("glhapi_"), "cut to the buffer");
        // A null buffer is accepted and nothing is written.
        log_file_name(nullptr, 10, "glhapi");
        checks.equal(os_class(), kLinuxOsClass, "os class");
    });
}

TEST(Environment, StartInDirectoryThatIsTooLongIsReported) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        // Forty-character components are added until the path passes 300 characters. The start-in
        // directory then cannot be obtained, so the argument comes back alone and the message is
        // printed without a line end.
        fs::path deep = fresh_test_directory("deep");
        while (deep.string().size() <= 300) deep /= std::string(40, 'd');
        fs::create_directories(deep);
        fs::current_path(deep);
        const std::string messages =
            captured_stderr([&] { checks.equal(start_in_directory("x"), std::string("x"), "start in"); });
        checks.equal(messages, "Unable to obtain start in directory.", "message");
    });
}
