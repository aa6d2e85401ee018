/*
 * Tests the C-string helpers: heap strings owned through a char* variable, comparisons with and
 * without case folding, substring search, and routines that edit a char buffer in place. The
 * in-place routines are trimming, cutting at a marker, replacing characters and stripping quotes.
 * Each is driven by a table of input and expected text, and return values are checked alongside
 * the edited buffer.
 */
#include "util/text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace glh {
namespace {

// Reduces a comparison result to -1, 0 or 1, since the compare functions are checked only for
// sign.
int sign(int value) { return (value > 0) - (value < 0); }

// Dynamic strings ------------------------------------------------------------

TEST(DynamicString, SetCopiesReplacesAndNullReleases) {
    char* variable = nullptr;
    char source[] = "first";
    ASSERT_TRUE(set_dynamic_string(&variable, source, true));
    ASSERT_NE(variable, nullptr);
    // The variable gets a new heap copy, not the source pointer.
    EXPECT_NE(variable, source);
    EXPECT_STREQ(variable, "first");

    ASSERT_TRUE(set_dynamic_string(&variable, "a longer second text", true));
    EXPECT_STREQ(variable, "a longer second text");

    // The text may come from the block being replaced.
    ASSERT_TRUE(set_dynamic_string(&variable, variable + 9, true));
    EXPECT_STREQ(variable, "second text");

    // A null text releases the block, returns true and leaves the variable null.
    EXPECT_TRUE(set_dynamic_string(&variable, nullptr, true));
    EXPECT_EQ(variable, nullptr);
}

TEST(DynamicString, AppendHonoursCount) {
    struct Case {
        const char* start;  // null: no block yet
        const char* text;
        int count;
        const char* expected;
    };
    // A count of -1 appends the whole text, and a positive count caps it: 2 of abcdef gives ab,
    // while 10 of ab stops at the end of ab. Counts of 0 and -5 append nothing.
    const std::vector<Case> cases = {
        {nullptr, "abc", -1, "abc"},  {"x", "abc", -1, "xabc"}, {"x", "abcdef", 2, "xab"},
        {"x", "ab", 10, "xab"},       {nullptr, "abc", 0, ""},  {"x", "abc", -5, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start ? c.start : "(null)") + " + " + c.text + " / " + std::to_string(c.count));
        char* variable = nullptr;
        if (c.start) {
            ASSERT_TRUE(set_dynamic_string(&variable, c.start, false));
        }
        ASSERT_TRUE(append_dynamic_string(&variable, c.text, c.count));
        ASSERT_NE(variable, nullptr);  // count 0 on a null variable still gives a heap text
        EXPECT_STREQ(variable, c.expected);
        free_dynamic_string(&variable);
        EXPECT_EQ(variable, nullptr);
    }
}

TEST(DynamicString, AppendNullTextAndOwnText) {
    char* variable = nullptr;
    EXPECT_TRUE(append_dynamic_string(&variable, nullptr, -1));
    // Appending a null text succeeds and does not create a block.
    EXPECT_EQ(variable, nullptr);

    ASSERT_TRUE(set_dynamic_string(&variable, "ab", false));
    // The text may be the variable itself; its old contents are appended as they were, so ab
    // becomes abab.
    ASSERT_TRUE(append_dynamic_string(&variable, variable, -1));
    EXPECT_STREQ(variable, "abab");
    free_dynamic_string(&variable);
}

TEST(DynamicString, NullVariableAddressIsRefused) {
    // A null variable address makes set and append return false, and free accepts it.
    EXPECT_FALSE(set_dynamic_string(nullptr, "x", false));
    EXPECT_FALSE(append_dynamic_string(nullptr, "x", -1));
    free_dynamic_string(nullptr);
}

// Comparison -----------------------------------------------------------------

struct CompareCase {
    const char* a;
    const char* b;
    bool case_sensitive;
    int expected_sign;
};

TEST(Compare, CompareTextCaseFlag) {
    // The case-sensitive comparison orders by character code, so abc sorts after ABC and a sorts
    // after B. Folding case reverses the a/B result.
    const std::vector<CompareCase> cases = {
        {"abc", "abc", true, 0}, {"abc", "ABC", true, 1},  {"abc", "ABC", false, 0},
        {"a", "B", true, 1},     {"a", "B", false, -1},    {"ab", "abc", false, -1},
        {"abd", "ABC", false, 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + (c.case_sensitive ? " exact" : " nocase"));
        EXPECT_EQ(sign(compare_text(c.a, c.b, c.case_sensitive)), c.expected_sign);
    }
}

TEST(Compare, NullSafeTreatsNullAndEmptyAlike) {
    // Null and the empty string compare equal, and both sort before any non-empty text.
    const std::vector<CompareCase> cases = {
        {nullptr, nullptr, true, 0}, {nullptr, "", true, 0}, {"", nullptr, true, 0}, {nullptr, "x", true, 1},
        {"", "x", true, 1},          {"x", nullptr, true, -1}, {"x", "", true, -1},  {"a", "A", false, 0},
        {"a", "A", true, 1},         {"a", "b", true, -1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(sign(compare_text_null_safe(c.a, c.b, c.case_sensitive)), c.expected_sign);
    }
}

TEST(Compare, PrefixStopsAtCount) {
    // Only the first count characters are compared. If one text ends within count, the shorter one
    // sorts first.
    EXPECT_EQ(compare_prefix("abcX", "abcY", 3, true), 0);
    EXPECT_LT(compare_prefix("abcX", "abcY", 4, true), 0);
    EXPECT_EQ(compare_prefix("ABCx", "abcy", 3, false), 0);
    EXPECT_NE(compare_prefix("ABCx", "abcy", 3, true), 0);
    EXPECT_LT(compare_prefix("ab", "abc", 5, false), 0);
}

TEST(Compare, FindText) {
    const char* haystack = "Hello World";
    // find_text returns a pointer into the haystack at the first match, here offset 6 for World
    // and 4 for the o of Hello. An empty needle matches at the start.
    EXPECT_EQ(find_text(haystack, "WORLD", false), haystack + 6);
    EXPECT_EQ(find_text(haystack, "WORLD", true), nullptr);
    EXPECT_EQ(find_text(haystack, "World", true), haystack + 6);
    EXPECT_EQ(find_text(haystack, "o", false), haystack + 4);
    EXPECT_EQ(find_text(haystack, "", false), haystack);
    EXPECT_EQ(find_text(haystack, "", true), haystack);
    EXPECT_EQ(find_text(haystack, "world and more", false), nullptr);
    EXPECT_EQ(find_text(static_cast<const char*>(nullptr), "x", false), nullptr);
    EXPECT_EQ(find_text("", "x", false), nullptr);
}

// Small text routines --------------------------------------------------------

TEST(TextRoutines, CopyOrEmpty) {
    char destination[4] = "old";
    EXPECT_TRUE(copy_or_empty(destination, sizeof destination, "ab"));
    EXPECT_STREQ(destination, "ab");
    // The source is truncated to size - 1 characters, so abcdef becomes abc in a four-byte buffer
    // and the call returns true.
    EXPECT_TRUE(copy_or_empty(destination, sizeof destination, "abcdef"));
    EXPECT_STREQ(destination, "abc");
    // An empty or null source clears the destination and returns false.
    EXPECT_FALSE(copy_or_empty(destination, sizeof destination, ""));
    EXPECT_STREQ(destination, "");
    std::strcpy(destination, "old");
    EXPECT_FALSE(copy_or_empty(destination, sizeof destination, nullptr));
    EXPECT_STREQ(destination, "");
}

TEST(TextRoutines, TrimEndChars) {
    struct Case {
        const char* text;
        const char* set;
        const char* expected;
    };
    // Every trailing character found in the set is removed, however many and in any order, while
    // the same characters earlier in the text stay. An empty set removes nothing.
    const std::vector<Case> cases = {
        {"\n\n", "\n\r", ""},      {"abc\r\n", "\n\r", "abc"}, {"a\nb\n", "\n", "a\nb"},
        {"abc", "", "abc"},        {"a;; ;", "; ", "a"},       {"", "x", ""},
    };
    for (const Case& c : cases) {
        std::string buffer = c.text;
        trim_end_chars(buffer.data(), c.set);
        EXPECT_STREQ(buffer.c_str(), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(TextRoutines, CutAtModes) {
    struct Case {
        const char* text;
        const char* marker;
        cut_mode mode;
        const char* expected_text;
        const char* expected_out;
    };
    // The text is cut at the first occurrence of the marker. The mode decides whether the marker
    // is dropped, begins the out text or ends the kept text.
    const std::vector<Case> cases = {
        {"key=value", "=", cut_mode::drop_marker, "key", "value"},
        {"key=value", "=", cut_mode::marker_to_out, "key", "=value"},
        {"key=value", "=", cut_mode::marker_to_text, "key=", "value"},
        {"a::b::c", "::", cut_mode::drop_marker, "a", "b::c"},
        {"a::b::c", "::", cut_mode::marker_to_text, "a::", "b::c"},
        {"=x", "=", cut_mode::drop_marker, "", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(static_cast<int>(c.mode)));
        std::string text = c.text;
        char out[32] = "unchanged";
        EXPECT_TRUE(cut_at(text.data(), c.marker, out, sizeof out, c.mode));
        EXPECT_STREQ(text.c_str(), c.expected_text);
        EXPECT_STREQ(out, c.expected_out);
    }
}

TEST(TextRoutines, CutAtWithoutMarkerOrOut) {
    char text[] = "no marker";
    char out[8] = "keep";
    EXPECT_FALSE(cut_at(text, "=", out, sizeof out, cut_mode::drop_marker));
    // Without the marker, the call returns false and leaves both buffers as they were.
    EXPECT_STREQ(text, "no marker");
    EXPECT_STREQ(out, "keep");

    char with_marker[] = "a=b";
    // A null out buffer with size 0 still cuts the text.
    EXPECT_TRUE(cut_at(with_marker, "=", nullptr, 0, cut_mode::drop_marker));
    EXPECT_STREQ(with_marker, "a");

    char long_rest[] = "a=bcdefgh";
    char small[4];
    EXPECT_TRUE(cut_at(long_rest, "=", small, sizeof small, cut_mode::drop_marker));
    // out is truncated to its size minus one, so bcdefgh becomes bcd.
    EXPECT_STREQ(small, "bcd");
}

TEST(TextRoutines, ReplaceChar) {
    struct Case {
        const char* text;
        bool all;
        bool respect_quotes;
        const char* expected;
        int replaced;
    };
    // The return value is the number of replacements. With all false the call stops after the
    // first, and respect_quotes leaves characters between double quotes alone.
    const std::vector<Case> cases = {
        {"a,b,c", false, false, "a;b,c", 1},
        {"a,b,c", true, false, "a;b;c", 2},
        {"a,\"b,c\",d", true, true, "a;\"b,c\";d", 2},
        {"a,\"b,c\",d", true, false, "a;\"b;c\";d", 3},
        {"\"x,y\",z", false, true, "\"x,y\";z", 1},
        {"abc", true, false, "abc", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(replace_char(text.data(), ',', ';', c.all, c.respect_quotes), c.replaced) << c.text;
        EXPECT_STREQ(text.c_str(), c.expected) << c.text;
    }
}

TEST(TextRoutines, StripQuotes) {
    struct Case {
        const char* text;
        bool twice;
        char quote;
        const char* expected;
        int removed;
    };
    // Surrounding whitespace is removed first, then one quote char at each end, and each quote
    // removed is counted in the return. With twice, whitespace inside the quotes is trimmed too. A
    // lone quote at either end is still removed, and only the given quote char counts. The case of
    // a space, x and a tab expects the leading space dropped but the trailing tab kept.
    const std::vector<Case> cases = {
        {"  \"x\"  ", true, '"', "x", 2},     {"\t\" x \" ", true, '"', "x", 2},
        {"\t\" x \" ", false, '"', " x ", 2}, {"\"x", false, '"', "x", 1},
        {"x\"  ", false, '"', "x", 1},        {" x\t", false, '"', "x\t", 0},
        {"", true, '"', "", 0},               {"\"", false, '"', "", 1},
        {"'a'", false, '\'', "a", 2},         {"\"a\"", false, '\'', "\"a\"", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(strip_quotes(text.data(), c.twice, c.quote), c.removed) << "[" << c.text << "]";
        EXPECT_STREQ(text.c_str(), c.expected) << "[" << c.text << "]";
    }
}

}  // namespace
}  // namespace glh
