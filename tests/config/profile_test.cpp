// The profile: where it is found, the lookup through the tool, compiler and
// main sections with and without the in-memory copy, truth values,
// directories, and profiles that are missing or not text. The profile is
// located once per process, so every scenario runs in a fresh process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "config/ini_file.h"
#include "config/profile.h"
#include "fresh_process.h"

using namespace glh;
using namespace glh::test;

namespace {

namespace fs = std::filesystem;

// Writes Corvane.ini with the text into a fresh directory named by CORVANE
// (without a trailing separator) and returns the directory.
fs::path use_profile(const std::string& text, const std::string& name = "profile") {
    const fs::path directory = fresh_test_directory(name);
    write_text_file(directory / "Corvane.ini", text);
    set_environment("CORVANE", directory.c_str());
    return directory;
}

// Turns a null result into the text "(null)" so that it can be compared as a string.
std::string text_or_null(const char* text) { return text == nullptr ? "(null)" : text; }

// The report printed when the main section is absent. %s stands for the profile's display path,
// and the text is compared byte for byte.
const char* const kMissingMainSection =
    " Required Section \"[C/C++ VANT Corvane]\"\n"
    " not found in %s\n"
    " \n\n Ensure Corvane.ini file above exists.\n"
    " Windows 7 Users should ensure the CORVANE environment variable exists.\n";

// Puts the path in place of the single %s.
std::string missing_main_section_message(const std::string& display_path) {
    std::string message = kMissingMainSection;
    message.replace(message.find("%s"), 2, display_path);
    return message;
}

// Each key is placed so that one lookup rule decides its value. TOOL_SECTION names the tool
// section, and CURRENT_COMPILER fills in the compiler section's name, [C/C++ gcc VANT Corvane].
// Keys repeated there with empty values or the empty marker show when a lookup falls through and
// when it stops.
std::string lookup_profile(const char* load_ini_to_memory) {
    std::string text = "[C/C++ VANT Corvane]\n";
    // Null leaves LOAD_INI_TO_MEMORY out of the profile.
    if (load_ini_to_memory != nullptr) text += std::string("LOAD_INI_TO_MEMORY=") + load_ini_to_memory + "\n";
    text +=
        "TOOL_SECTION=My Tool\n"
        "CURRENT_COMPILER=gcc\n"
        "IN_MAIN=main\n"
        "IN_ALL=main\n"
        "IN_COMPILER=main\n"
        "EMPTY_IN_TOOL=main\n"
        "MARKER_IN_TOOL=main\n"
        "EMPTY_IN_COMPILER=main\n"
        "MAIN_EMPTY=\n"
        "MAIN_MARKER=<vant_empty_string>\n"
        "NO_VALUE=qqzz_env_failed\n"
        "QUOTED=\"abc\"\n"
        "TWO_QUOTES=\"\"\n"
        "SPACED = x\n"
        "mixedCase=mixed\n"
        "[My Tool]\n"
        "IN_ALL=tool\n"
        "EMPTY_IN_TOOL=\n"
        "MARKER_IN_TOOL=<vant_empty_string>\n"
        "[C/C++ gcc VANT Corvane]\n"
        "IN_ALL=compiler\n"
        "IN_COMPILER=compiler\n"
        "EMPTY_IN_TOOL=compiler\n"
        "EMPTY_IN_COMPILER=\n";
    return text;
}

}  // namespace

TEST(Profile, LookupRunsThroughToolCompilerAndMainSectionsWithAndWithoutTheInMemoryCopy) {
    // In these cases the in-memory copy is used when the key is absent or its value starts with T
    // or t. It is not used for "false", "F", "1" or an empty value.
    const struct {
        const char* load_ini_to_memory;  // null: not in the profile
        bool cached;
    } cases[] = {
        {nullptr, true}, {"T", true}, {"t", true}, {"true", true}, {"Tx", true},
        {"false", false}, {"F", false}, {"1", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text_or_null(c.load_ini_to_memory));
        // Each case needs its own process, because the profile is located only once per process.
        GLH_IN_FRESH_PROCESS([&](ScenarioChecks& checks) {
            const fs::path directory = use_profile(lookup_profile(c.load_ini_to_memory));
            const auto string = [](const char* name, const char* default_value = nullptr) {
                return text_or_null(get_profile_string(name, default_value));
            };
            const std::string messages = captured_stderr([&] {
                checks.equal(string("IN_MAIN"), "main", "main section");
                // IN_ALL is in all three sections, and the tool section wins.
                checks.equal(string("IN_ALL"), "tool", "tool section first");
                checks.equal(string("IN_COMPILER"), "compiler", "compiler section before main");
                // An empty value in the tool section passes the lookup on to the compiler section.
                // The marker in MARKER_IN_TOOL ends the lookup with an empty result.
                checks.equal(string("EMPTY_IN_TOOL"), "compiler", "empty in tool falls through");
                checks.equal(string("MARKER_IN_TOOL"), "", "empty marker in tool");
                checks.equal(string("EMPTY_IN_COMPILER"), "main", "empty in compiler falls through");
                // In the main section an empty value comes back empty and is not replaced by the
                // default.
                checks.equal(string("MAIN_EMPTY", "d"), "", "empty in main");
                checks.equal(string("MAIN_MARKER"), "", "empty marker in main");
                // A value of qqzz_env_failed counts as no value when no default is given, yet is
                // returned as it stands when there is a default.
                checks.equal(string("NO_VALUE"), "(null)", "qqzz_env_failed without default");
                checks.equal(string("NO_VALUE", "d"), "qqzz_env_failed", "qqzz_env_failed with default");
                checks.equal(string("UNDEFINED"), "(null)", "undefined without default");
                checks.equal(string("UNDEFINED", "d"), "d", "undefined with default");
                // A null name gives the default.
                checks.equal(string(nullptr, "d"), "d", "null name");
                checks.equal(string("QUOTED"), "abc", "quotes removed");
                checks.equal(string("MIXEDCASE"), "mixed", "key without regard to case");
                checks.equal(string("mixedcase"), "mixed", "key without regard to case");
                if (c.cached) {
                    // Lines are taken as they stand: the key has a blank,
                    // and a value of just two quotes keeps them.
                    checks.equal(string("TWO_QUOTES"), "\"\"", "two quotes, cached");
                    checks.equal(string("SPACED"), "(null)", "'SPACED = x', cached");
                    checks.equal(string("SPACED "), " x", "'SPACED = x', cached");
                } else {
                    // Read from the file, an empty quoted value loses its quotes and blanks around
                    // '=' are trimmed, so SPACED finds x.
                    checks.equal(string("TWO_QUOTES"), "", "two quotes, from the file");
                    checks.equal(string("SPACED"), "x", "'SPACED = x', from the file");
                }
                // The copy in memory does not see later changes.
                write_text_file(directory / "Corvane.ini", "[C/C++ VANT Corvane]\nIN_MAIN=changed\n");
                // Without the copy, the lookup reads the file and sees the new value.
                checks.equal(string("IN_MAIN"), c.cached ? "main" : "changed", "after the file changed");
            });
            // With the main section present, none of these lookups prints a report.
            checks.equal(messages, "", "messages");
        });
    }
}

TEST(Profile, TruthValuesAndDirectories) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        use_profile(
            "[C/C++ VANT Corvane]\n"
            "B_t=t\nB_True=True\nB_f=f\nB_FALSE=FALSE\nB_1=1\nB_0=0\nB_yes=yes\nB_empty=\nB_marker=<vant_empty_string>\n"
            "DIR=/opt/x\nDIR_SLASH=/opt/x/\nDIR_SPACES=\"/opt/x  \"\nDIR_EMPTY=\n");
        // Of these values only t, True, f and FALSE are recognised. 1, 0, yes, an empty value and
        // the marker give the default, just as an undefined key does.
        const struct {
            const char* name;
            int value;  // -1: the default
        } bools[] = {
            {"B_t", 1}, {"B_True", 1}, {"B_f", 0}, {"B_FALSE", 0}, {"B_1", -1},
            {"B_0", -1}, {"B_yes", -1}, {"B_empty", -1}, {"B_marker", -1}, {"UNDEFINED", -1},
        };
        for (const auto& b : bools) {
            for (const bool default_value : {false, true}) {
                // A value of -1 picks the default, so each name is tried with both defaults to
                // show that the default is really returned.
                const bool expected = b.value < 0 ? default_value : b.value == 1;
                checks.equal(get_profile_bool(b.name, default_value), expected, b.name);
                // get_profile_bool_if_present agrees with get_profile_bool on every case here.
                checks.equal(get_profile_bool_if_present(b.name, default_value), expected, b.name);
            }
        }
        const auto directory = [](const char* name, const char* default_value = nullptr) {
            return text_or_null(get_profile_directory(name, default_value));
        };
        // A separator is added when missing and not doubled, and quotes and trailing blanks are
        // removed. An empty value stays empty, a default also gets the separator, and an undefined
        // key without a default gives null.
        checks.equal(directory("DIR"), "/opt/x/", "DIR");
        checks.equal(directory("DIR_SLASH"), "/opt/x/", "DIR_SLASH");
        checks.equal(directory("DIR_SPACES"), "/opt/x/", "DIR_SPACES");
        checks.equal(directory("DIR_EMPTY", "d"), "", "DIR_EMPTY");
        checks.equal(directory("UNDEFINED", "d"), "d/", "default");
        checks.equal(directory("UNDEFINED"), "(null)", "undefined");
    });
}

TEST(Profile, WithoutCorvaneTheBareNameIsUsedAndTheMissingMainSectionIsReportedOnce) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        // With CORVANE removed, the profile is named by its bare file name and displayed with the
        // system directory in front.
        set_environment("CORVANE", nullptr);
        // The checks on existence and on the report hold only when no Corvane.ini lies in the
        // system directory.
        const bool system_profile = fs::exists(std::string(kSystemDirectory) + "Corvane.ini");
        std::string messages = captured_stderr([&] {
            // Both defaults come back. The missing main section is reported during these first
            // lookups.
            checks.equal(get_profile_bool_if_present("PRINTDATE", true), true, "default true");
            checks.equal(get_profile_bool_if_present("PRINTDATE", false), false, "default false");
        });
        checks.equal(profile_path(), std::string("Corvane.ini"), "path");
        checks.equal(profile_display_path(), std::string(kSystemDirectory) + "Corvane.ini", "display path");
        checks.equal(profile_file_name(), std::string("Corvane.ini"), "file name");
        if (!system_profile) {
            checks.equal(profile_exists(), false, "exists");
            checks.equal(messages, missing_main_section_message("/etc/Corvane.ini"), "message");
        }
        // The report is not repeated on later lookups.
        messages = captured_stderr([&] { checks.equal(get_profile_string("X", "d"), std::string("d"), "default"); });
        checks.equal(messages, "", "second query");
    });
}

TEST(Profile, CorvaneIsMendedOrGivenUpWhenItHoldsNoProfile) {
    // Trailing separators and blanks in CORVANE are mended, so the profile path joins the
    // directory and the file name with one separator. A directory with no profile leaves the bare
    // file name, and the lookup gives the default.
    const struct {
        const char* name;
        const char* suffix;  // appended to the directory for CORVANE
        bool profile_there;
    } cases[] = {
        {"as it is", "", true},
        {"trailing separator", "/", true},
        {"trailing blanks", "  ", true},
        {"no profile", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GLH_IN_FRESH_PROCESS([&](ScenarioChecks& checks) {
            const fs::path directory = fresh_test_directory("profile");
            if (c.profile_there) write_text_file(directory / "Corvane.ini", "[C/C++ VANT Corvane]\nX=here\n");
            set_environment("CORVANE", (directory.string() + c.suffix).c_str());
            const std::string messages = captured_stderr([&] {
                checks.equal(get_profile_string("X", "d"), std::string(c.profile_there ? "here" : "d"), "X");
            });
            const std::string expected_path = c.profile_there ? (directory / "Corvane.ini").string() : "Corvane.ini";
            checks.equal(profile_path(), expected_path, "path");
            checks.equal(profile_exists(), c.profile_there, "exists");
            if (c.profile_there) {
                checks.equal(profile_display_path(), expected_path, "display path");
                checks.equal(messages, "", "messages");
            }
        });
    }
}

TEST(Profile, ProfileWithoutTheMainSectionIsReportedAndGivesDefaults) {
    GLH_IN_FRESH_PROCESS([](ScenarioChecks& checks) {
        const fs::path directory = use_profile("[c/c++ vant corvane]\nX=lower case\n[Other]\nX=other\n");
        // Y is undefined and PRINTDATE keeps its default. The single report names the profile's
        // full path.
        const std::string messages = captured_stderr([&] {
            checks.equal(get_profile_string("Y", "d"), std::string("d"), "Y");
            checks.equal(get_profile_bool_if_present("PRINTDATE", true), true, "PRINTDATE");
        });
        // The section check is case-sensitive; lookups are not.
        checks.equal(messages, missing_main_section_message((directory / "Corvane.ini").string()), "message");
        // X is still found in the lower-case section, even though that section failed the check.
        checks.equal(get_profile_string("X", "d"), std::string("lower case"), "X");
    });
}

// Every case must give defaults and keep results shorter than kProfileResultSize. The profile may
// be random bytes or hold 100000-character lines, or it may be missing or a directory that cannot
// be read as a file.
TEST(Profile, BinaryLongMissingAndUnreadableProfilesGiveDefaultsWithinTheBuffers) {
    std::mt19937 random(3);
    std::string binary;
    for (int i = 0; i < 100000; ++i) binary += static_cast<char>(random() % 256);
    const std::string long_text(100000, 'v');
    // The long-lines case turns the copy on with a 100001-character value that starts with T, and
    // puts a 100000-character key and section name before LONG.
    const struct {
        const char* name;
        std::string text;  // "(none)": no file; "(directory)": a directory of that name
    } cases[] = {
        {"binary bytes", binary},
        {"binary bytes in the main section", "[C/C++ VANT Corvane]\n" + binary},
        {"long lines", "[" + long_text + "]\n" + long_text + "\n[C/C++ VANT Corvane]\nLONG=" + long_text +
                           "\n" + long_text + "=x\nLOAD_INI_TO_MEMORY=T" + long_text + "\n"},
        {"long lines, not cached", "[C/C++ VANT Corvane]\nLOAD_INI_TO_MEMORY=F\nLONG=" + long_text + "\n"},
        {"missing", "(none)"},
        {"unreadable", "(directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GLH_IN_FRESH_PROCESS([&](ScenarioChecks& checks) {
            const fs::path directory = fresh_test_directory("profile");
            // "(none)" writes nothing, and "(directory)" creates a directory under the profile's
            // name.
            if (c.text == "(directory)") {
                fs::create_directory(directory / "Corvane.ini");
            } else if (c.text != "(none)") {
                write_text_file(directory / "Corvane.ini", c.text);
            }
            set_environment("CORVANE", directory.c_str());
            // Any report is captured and its text ignored; only the results are checked.
            captured_stderr([&] {
                checks.equal(get_profile_string("UNDEFINED", "d"), std::string("d"), "UNDEFINED");
                const char* long_value = get_profile_string("LONG", "d");
                checks.check(std::strlen(long_value) < kProfileResultSize, "LONG is cut");
                if (c.text.find("LONG=") != std::string::npos) {
                    // Where LONG is defined, its value is cut to kProfileResultSize - 1
                    // characters, leaving room for the NUL.
                    checks.equal(std::string(long_value), long_text.substr(0, kProfileResultSize - 1), "LONG");
                }
                checks.equal(get_profile_bool("UNDEFINED", true), true, "bool");
                checks.equal(get_profile_bool_if_present("PRINTDATE", true), true, "PRINTDATE");
                checks.check(std::strlen(profile_display_path()) < kProfileResultSize, "display path");
            });
            // A missing or unreadable profile falls back to the bare file name.
            if (c.text == "(none)" || c.text == "(directory)") {
                checks.equal(profile_path(), std::string("Corvane.ini"), "path");
            }
        });
    }
}
