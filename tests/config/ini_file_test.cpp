// The INI reader that stands for the private-profile service: single values,
// whole sections and section names, the cut of lists that do not fit, and
// files it cannot make sense of.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "fresh_process.h"

using namespace glh;
using namespace glh::test;

namespace {

// The text exercises each reading rule. It has a key before any section, CRLF line ends, blanks
// around keys and values, full and lone quotes, comments with ; or with # after blanks, and a key
// repeated in another case. It also has a line with no '=', a '[' line with no ']', text after a
// ']', a section repeated in another case, and a section with an empty name.
const char* const kProfileText =
    "key before any section=ignored\n"
    "[Main]\r\n"
    "plain=value\r\n"
    "  spaced  =   two words  \r\n"
    "quoted=\"abc\"\n"
    "empty quotes=\"\"\n"
    "one quote=\"abc\n"
    "empty=\n"
    "; comment=no\n"
    "  # comment=no\n"
    "twice=first\n"
    "TWICE=second\n"
    "semicolon=a;b\n"
    "no equals sign\n"
    "[ bracket line without end\n"
    "after bracket=still main\n"
    "[Other] trailing\n"
    "plain=other\n"
    "[main]\n"
    "plain=repeated section\n"
    "late=late\n"
    "[]\n"
    "hidden=1\n";

// Reads one value into a buffer of `size` bytes followed by eight '#' guard bytes. The returned
// length must equal the string length, and every guard must survive, so any write past `size` is
// caught.
std::string value(const std::string& file, const char* section, const char* key, const char* default_value,
                  std::size_t size = 520) {
    std::vector<char> buffer(size + 8, '#');
    const std::size_t length = ini_read_string(section, key, default_value, buffer.data(), size, file.c_str());
    EXPECT_EQ(length, std::strlen(buffer.data()));
    for (std::size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past the buffer";
    return buffer.data();
}

// The NUL-separated list a read gives, as texts, and its result.
struct List {
    std::size_t result;
    std::vector<std::string> items;
};

template <class Read>
List list(std::size_t size, Read&& read) {
    // Guard bytes work as in value. Below two bytes there is no room for a list ended by two NULs,
    // so only the guards are checked.
    std::vector<char> buffer(size + 8, '#');
    List got{read(buffer.data(), size), {}};
    for (std::size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past the buffer";
    if (size < 2) return got;
    // The result counts the bytes before the closing NUL, so that byte must be NUL. Items are then
    // walked up to the first empty string, never past `size`.
    EXPECT_EQ(buffer[got.result], '\0');
    for (const char* item = buffer.data(); item < buffer.data() + size && *item != '\0'; item += std::strlen(item) + 1) {
        got.items.emplace_back(item);
    }
    return got;
}

}  // namespace

TEST(IniFile, SingleValuesFollowTheReadingRules) {
    const std::string file = (fresh_test_directory("profile") / "test.ini").string();
    write_text_file(file, kProfileText);
    // Names match without regard to case. A '[' line without ']' starts no section, so "after
    // bracket" stays in Main. The first of "twice" and "TWICE" wins, and a lone leading quote is
    // kept. Keys before any section, or in the empty-named section, cannot be reached.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "plain", "value"},
        {"MAIN", "PLAIN", "value"},  // names match without regard to case
        {"Main", "spaced", "two words"},
        {"Main", "quoted", "abc"},
        {"Main", "empty quotes", ""},
        {"Main", "one quote", "\"abc"},
        {"Main", "empty", ""},
        {"Main", "; comment", "(default)"},
        {"Main", "# comment", "(default)"},
        {"Main", "twice", "first"},
        {"Main", "semicolon", "a;b"},
        {"Main", "no equals sign", "(default)"},
        {"Main", "after bracket", "still main"},
        {"Main", "late", "(default)"},  // only the first section of a name counts
        {"Other", "plain", "other"},
        {"Main", "key before any section", "(default)"},
        {"", "hidden", "(default)"},
        {"Missing", "plain", "(default)"},
        {nullptr, "plain", "(default)"},
        {"Main", nullptr, "(default)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + (c.key ? c.key : "(null)"));
        EXPECT_EQ(value(file, c.section, c.key, "(default)"), c.expected);
    }
    // A null default gives an empty string.
    EXPECT_EQ(value(file, "Main", "missing", nullptr), "");
    // A buffer of four takes three characters and the NUL.
    EXPECT_EQ(value(file, "Main", "plain", "x", 4), "val");
    // A buffer of one holds only the NUL, even when a default is given.
    EXPECT_EQ(value(file, "Main", "missing", "default", 1), "");
    // A file that does not exist gives the default.
    EXPECT_EQ(value(file + ".missing", "Main", "plain", "(default)"), "(default)");
    // A directory cannot be read as a file.
    EXPECT_EQ(value(fresh_test_directory("directory").string(), "Main", "plain", "(default)"), "(default)");
}

TEST(IniFile, SectionsAndTheirNamesAreListedInFileOrderAndCutAtSizeMinusTwo) {
    const std::string file = (fresh_test_directory("profile") / "test.ini").string();
    write_text_file(file, kProfileText);
    const auto names = [&](std::size_t size) {
        return list(size, [&](char* buffer, std::size_t n) { return ini_read_section_names(buffer, n, file.c_str()); });
    };
    const auto section = [&](const char* name, std::size_t size) {
        return list(size, [&](char* buffer, std::size_t n) { return ini_read_section(name, buffer, n, file.c_str()); });
    };
    // Names come in file order, once each. The repeated [main] and the empty-named section are not
    // listed. "Main\0Other\0" is 4 + 5 + 2 = 11 bytes.
    List all = names(1024);
    EXPECT_EQ(all.result, std::strlen("Main") + std::strlen("Other") + 2);
    EXPECT_EQ(all.items, (std::vector<std::string>{"Main", "Other"}));

    // Section lines come back as written, inner blanks included, but without their CR, without
    // comments and without the lines of the repeated [main]. Lines with no '=' are kept.
    all = section("main", 1024);
    EXPECT_EQ(all.items, (std::vector<std::string>{"plain=value", "  spaced  =   two words  ", "quoted=\"abc\"",
                                                   "empty quotes=\"\"", "one quote=\"abc", "empty=", "twice=first",
                                                   "TWICE=second", "semicolon=a;b", "no equals sign",
                                                   "after bracket=still main"}));
    // An unknown section gives zero and no items.
    EXPECT_EQ(section("Missing", 1024).result, 0u);
    EXPECT_TRUE(section("Missing", 1024).items.empty());

    // Too small: cut, ended by two NULs, result size - 2.
    for (std::size_t size : {2u, 3u, 7u, 8u, 11u}) {
        SCOPED_TRACE(size);
        const List cut = names(size);
        // With size 8, for example, the result is 6 and byte 6 is the first of the two closing
        // NULs. This holds for both the name list and the section.
        EXPECT_EQ(cut.result, size - 2);
        const List cut_section = section("Main", size);
        EXPECT_EQ(cut_section.result, size - 2);
    }
    // Below two bytes nothing fits, and the result is zero.
    EXPECT_EQ(names(1).result, 0u);
    EXPECT_EQ(names(0).result, 0u);
    // Exactly enough room: "Main\0Other\0\0".
    EXPECT_EQ(names(12).result, 11u);
    // Twelve bytes take the eleven bytes of names plus the final NUL, so nothing is cut.
    EXPECT_EQ(names(12).items, (std::vector<std::string>{"Main", "Other"}));

    const std::string missing = file + ".missing";
    // A file that does not exist lists no sections.
    EXPECT_TRUE(list(16, [&](char* buffer, std::size_t n) {
                    return ini_read_section_names(buffer, n, missing.c_str());
                }).items.empty());
}

TEST(IniFile, BinaryBytesAndVeryLongLinesAreReadWithinTheBuffers) {
    const auto directory = fresh_test_directory("bad");
    // The first loop checks bounds only. Random bytes, one in five of them a byte that matters to
    // the parser, and 100000-character names and values must never write past a buffer.
    std::mt19937 random(7);
    std::string binary;
    const char specials[] = {'[', ']', '=', '\n', '\r', '\0', ';', '"', ' '};
    for (int i = 0; i < 200000; ++i) {
        binary += i % 5 == 0 ? specials[random() % sizeof specials] : static_cast<char>(random() % 256);
    }
    const std::string binary_file = (directory / "binary.ini").string();
    write_text_file(binary_file, binary);
    const std::string long_value(100000, 'v');
    const std::string long_name(100000, 'n');
    const std::string long_file = (directory / "long.ini").string();
    write_text_file(long_file, "[" + long_name + "]\nkey=" + long_value + "\n[Main]\nkey=" + long_value + "\n");

    for (const std::string& file : {binary_file, long_file}) {
        SCOPED_TRACE(file);
        value(file, "Main", "key", "d", 520);
        // Size 1 leaves no room for a list, and size 2 only room for the two closing NULs.
        for (std::size_t size : {1u, 2u, 100u, 1024u}) {
            list(size, [&](char* buffer, std::size_t n) { return ini_read_section_names(buffer, n, file.c_str()); });
            list(size, [&](char* buffer, std::size_t n) { return ini_read_section("Main", buffer, n, file.c_str()); });
        }
    }
    // The long value is cut to the 519 characters that a 520-byte buffer holds beside the NUL.
    EXPECT_EQ(value(long_file, "Main", "key", "d", 520), long_value.substr(0, 519));
    // whole counts both names with their NULs. One byte more, for the final NUL, gives just enough
    // room for the whole list.
    const std::size_t whole = long_name.size() + 1 + std::strlen("Main") + 1;
    const List names = list(whole + 1, [&](char* buffer, std::size_t n) {
        return ini_read_section_names(buffer, n, long_file.c_str());
    });
    EXPECT_EQ(names.items, (std::vector<std::string>{long_name, "Main"}));
}

// The one walk that loads a profile gives what the section list and a read
// of each listed section give, on the rules' file and on random bytes full
// of headers, quotes and line ends.
TEST(IniFile, AllSectionsInOneWalkAreTheListedSectionsWithTheirLines) {
    // Pieces are glued together at random (seed 11), producing headers, empty and blank-named
    // sections, stray quotes, lone CRs and NUL bytes in every order.
    const auto directory = fresh_test_directory("all");
    std::mt19937 random(11);
    const std::string pieces[] = {"[",      "]",   "[A]\n", "[a]\n", "[ b ]\r\n", "[]\n", "k=v\n", "  \n",
                                  "; c\n", "\r",  "\n",    "\"",    "=",          "x",    std::string(1, '\0')};
    std::string mixed;
    for (int i = 0; i < 20000; ++i) mixed += pieces[random() % std::size(pieces)];
    const std::string rules_file = (directory / "rules.ini").string();
    const std::string mixed_file = (directory / "mixed.ini").string();
    write_text_file(rules_file, kProfileText);
    write_text_file(mixed_file, mixed);
    // The missing file must give no sections in either form.
    for (const std::string& file : {rules_file, mixed_file, rules_file + ".missing"}) {
        SCOPED_TRACE(file);
        // Four MiB is far larger than either file, so neither list is cut.
        constexpr std::size_t kLarge = 1u << 22;
        const List names =
            list(kLarge, [&](char* buffer, std::size_t n) { return ini_read_section_names(buffer, n, file.c_str()); });
        const std::vector<IniSection> sections = ini_read_all_sections(file.c_str());
        // Sections are matched by position, so the single walk must give the same sections in the
        // same order as the name list.
        ASSERT_EQ(sections.size(), names.items.size());
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].name, names.items[i]);
            const List lines = list(kLarge, [&](char* buffer, std::size_t n) {
                return ini_read_section(names.items[i].c_str(), buffer, n, file.c_str());
            });
            EXPECT_EQ(sections[i].lines, lines.items) << names.items[i];
        }
    }
}
