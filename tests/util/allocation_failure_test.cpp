// Failed allocations in the list kit and the line readers.
//
// This file replaces the global operator new of the test_util program (see
// failing_allocations.h) so that a test can make every allocation of a
// stretch of code fail. Outside such a stretch it allocates as usual.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "failing_allocations.h"
#include "util/line_reading.h"
#include "util/line_split.h"
#include "util/list_kit.h"

namespace glh {
namespace {

using test::FailingAllocations;

// Every list gets one entry before the failing stretch, so the test can show that a failed add
// neither drops that entry nor leaves a partial one.
TEST(AllocationFailure, AddsLeaveListsAsTheyWere) {
    int_list ints;
    ints.insert(5, true);
    int_pair_list pairs;
    pairs.add(1, 2, false);
    string_int_list rules;
    rules.add(12, "S", false);
    charlist texts;
    texts.add_tail("a");
    text_pair_list text_pairs;
    text_pairs.add("k", "v", false);
    text_pair_number_list numbered;
    number_pair_text_list files;
    files.add(1, 2, "main.c", false);

    // At 100 characters the string cannot sit inline in a std::string, so copying it inside the
    // stretch needs an allocation, which fails.
    const std::string long_text(100, 'x');  // beyond the small-string buffer
    bool pair_added = true;
    bool text_added = true;
    bool file_added = true;
    // These start non-null (&rules), so the checks below prove that each add really returned
    // nullptr rather than keeping its starting value.
    const void* rule_added = &rules;
    const void* long_rule_added = &rules;
    const void* text_pair_added = &rules;
    const void* numbered_added = &rules;
    bool copied = true;
    {
        FailingAllocations failing;
        // Both inserts fail, so the list stays {5}. Nothing is checked on the inserts themselves,
        // only the contents afterwards.
        ints.insert(3, true);
        ints.insert(7, false);
        pair_added = pairs.add(3, 4, true);
        rule_added = rules.add(13, "C", true);
        long_rule_added = rules.add(14, long_text.c_str(), false);
        text_added = texts.add("b", false);
        texts.add_tail("c");
        text_pair_added = text_pairs.add("k2", long_text.c_str(), true);
        numbered_added = numbered.add("a", "b", 1, false);
        file_added = files.add(3, 4, "util.c", true);
        // A copy that cannot allocate gives an empty optional, not a partial list.
        copied = rules.copy().has_value();
    }
    EXPECT_EQ(std::vector<std::int32_t>(ints.begin(), ints.end()), std::vector<std::int32_t>{5});
    EXPECT_FALSE(pair_added);
    EXPECT_EQ(pairs.count(), 1u);
    EXPECT_EQ(rule_added, nullptr);
    EXPECT_EQ(long_rule_added, nullptr);
    EXPECT_EQ(rules.count(), 1u);
    EXPECT_FALSE(text_added);
    EXPECT_EQ(texts.count(), 1u);
    EXPECT_EQ(text_pair_added, nullptr);
    EXPECT_EQ(text_pairs.count(), 1u);
    EXPECT_EQ(numbered_added, nullptr);
    EXPECT_TRUE(numbered.empty());
    EXPECT_FALSE(file_added);
    EXPECT_EQ(files.count(), 1u);
    EXPECT_FALSE(copied);
}

// Each split writes one message naming the line and gives no pieces. The two messages end without
// a newline, so they run together.
TEST(AllocationFailure, SplitsReportAndStop) {
    const char* line = "C/C++";
    std::size_t pieces = 1;
    std::size_t any_pieces = 1;
    testing::internal::CaptureStderr();
    {
        FailingAllocations failing;
        pieces = split_line(line, '/', true).count();
        any_pieces = split_line_at_any(line, {}).count();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pieces, 0u);
    EXPECT_EQ(any_pieces, 0u);
    EXPECT_EQ(messages, "Error in analysing supplied line - C/C++ - memory overflow"
                        "Error in analysing supplied line - C/C++ - memory overflow");
}

TEST(AllocationFailure, WholeLineGivesNothing) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("line\n", file);
    std::rewind(file);
    bool got_line = true;
    {
        FailingAllocations failing;
        // read_whole_line gives no line at all when it cannot allocate, rather than a cut one.
        got_line = read_whole_line(file).has_value();
    }
    std::fclose(file);
    EXPECT_FALSE(got_line);
}

}  // namespace
}  // namespace glh
