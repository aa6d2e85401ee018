// Dictionary files: the key's value, the section's "default" when the key
// has no line, and no value for a missing file or section.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/dictionary_file.h"
#include "fresh_process.h"
#include "util/text_utils.h"

using namespace glh;
using namespace glh::test;

namespace {

// The [C] section mixes CRLF and LF line endings, blank lines, an empty value, a line without '=',
// blanks around '=' and a "default" key, and it ends at [Next], so "late" falls back to C's
// default.
const char* const kCalls =
    "[Other]\n"
    "strcpy=other value\n"
    "[C]\r\n"
    "strcpy=dangerous\r\n"
    "   \n"
    "\n"
    "empty=\n"
    "bare\n"
    "spaced = kept as written \n"
    "default=fallback\n"
    "[Next]\n"
    "late=late\n"
    "[Plain]\n"
    "strcpy=plain\n";

// Drops the third argument and passes false to compare_text_null_safe; the check after the table
// expects this comparator to match "c" and "STRCPY" against "C" and "strcpy".
int case_insensitive(const char* a, const char* b, bool) { return compare_text_null_safe(a, b, false); }

}  // namespace

TEST(DictionaryFile, ValueOrTheSectionsDefault) {
    const std::string file = (fresh_test_directory("dictionary") / "calls.ini").string();
    write_text_file(file, kCalls);
    // The second file's [Plain] section has no "default" key, so a missing key there gives no
    // value at all.
    const std::string plain = (fresh_test_directory("plain") / "calls.ini").string();
    write_text_file(plain, "[Plain]\nstrcpy=plain\n");
    using Value = std::optional<std::string>;
    const struct {
        const char* name;
        std::string file;
        const char* section;
        const char* key;
        Value expected;
    } cases[] = {
        {"found", file, "C", "strcpy", "dangerous"},
        {"first section of the name", file, "Other", "strcpy", "other value"},
        {"missing key: default", file, "C", "gets", "fallback"},
        {"empty key: default", file, "C", "", "fallback"},
        {"null key: default", file, "C", nullptr, "fallback"},
        {"empty value: none, no default", file, "C", "empty", std::nullopt},
        {"no '=': none", file, "C", "bare", std::nullopt},
        {"blanks belong to key and value", file, "C", "spaced ", " kept as written "},
        {"key of the next section", file, "C", "late", "fallback"},
        {"case-sensitive", file, "c", "strcpy", std::nullopt},
        {"missing section", file, "Missing", "strcpy", std::nullopt},
        {"missing key without default", plain, "Plain", "gets", std::nullopt},
        {"missing file", file + ".missing", "C", "strcpy", std::nullopt},
        {"null file", "", "C", "strcpy", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty file string stands for a null path, which is how the "null file" case reaches
        // the reader.
        EXPECT_EQ(read_dictionary_value(c.file.empty() ? nullptr : c.file.c_str(), c.section, c.key), c.expected);
    }
    // With the custom comparator, the lookup that found nothing case-sensitively finds the [C]
    // value.
    EXPECT_EQ(read_dictionary_value(file.c_str(), "c", "STRCPY", case_insensitive), Value("dangerous"));
}

TEST(DictionaryFile, BinaryBytesAndLongLinesGiveNoValueOrTheLine) {
    const auto directory = fresh_test_directory("bad");
    // The fixed seed 11 yields the same 100000 bytes on every run, so a failure repeats.
    std::mt19937 random(11);
    std::string binary;
    for (int i = 0; i < 100000; ++i) binary += static_cast<char>(random() % 256);
    write_text_file(directory / "binary.ini", binary);
    EXPECT_EQ(read_dictionary_value((directory / "binary.ini").c_str(), "C", "strcpy"), std::nullopt);

    const std::string long_value(100000, 'x');
    write_text_file(directory / "long.ini", "[C]\nstrcpy=" + long_value + "\n");
    // A 100000-character value comes back whole, so line length is not capped below that.
    EXPECT_EQ(read_dictionary_value((directory / "long.ini").c_str(), "C", "strcpy"), long_value);
    // A directory given as the file path yields no value.
    EXPECT_EQ(read_dictionary_value(directory.c_str(), "C", "strcpy"), std::nullopt);
}
