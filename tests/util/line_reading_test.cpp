/*
 * Tests the two line readers against temporary files holding given bytes. read_line fills a fixed
 * buffer of `size` characters and returns a number, which for most cases is the kept text's length
 * plus one. It returns -1 for an overflow that is not counted, or for the end of the stream when
 * end_is_error is set. read_whole_line returns each line as a std::string, however long, until the
 * stream ends. A test writes its content with stream_of, then reads from the rewound stream, and
 * the File owner closes the stream when the test is done.
 */
#include "util/line_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glh {
namespace {

// Lets unique_ptr close a temporary file, so an early ASSERT return leaves nothing open.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream positioned at the start of content (which may hold NULs).
File stream_of(const std::string& content) {
    // If tmpfile fails, the null File is returned unwritten, and callers catch that with
    // ASSERT_TRUE(file).
    File file(std::tmpfile());
    if (file) {
        std::fwrite(content.data(), 1, content.size(), file.get());
        std::rewind(file.get());
    }
    return file;
}

// read_line --------------------------------------------------------------------

struct ReadLineCase {
    std::string name;
    std::string content;
    int size;
    bool skip_blanks;
    bool drop_form_feeds;
    bool end_is_error;
    bool count_overflow;
    std::string expected_text;
    int expected_result;
    int expected_overflow;
};

// Results: "abc\r\n" gives 5; the lone newline gives 1; a last line without a newline gives 0, or
// -1 when end_is_error is set. With size 4, "abcdef" keeps "abcd", returns 4 and counts 6, the
// whole line. "abcd\n" is counted as an overflow of 4 because the newline needs a fifth place. At
// size 0 the count is 1.
TEST(ReadLine, Cases) {
    const std::vector<ReadLineCase> cases = {
        {"crlf line", "abc\r\nnext", 10, false, false, false, false, "abc", 5, 0},
        {"empty line", "\nnext", 10, false, false, false, false, "", 1, 0},
        {"last line without newline", "abc", 10, false, false, false, false, "abc", 0, 0},
        {"last line, end is error", "abc", 10, false, false, true, false, "abc", -1, 0},
        {"empty stream", "", 10, false, false, false, false, "", 0, 0},
        {"leading blanks skipped", " \t ab c\n", 10, true, false, false, false, "ab c", 5, 0},
        {"leading blanks kept", " \tab\n", 10, false, false, false, false, " \tab", 5, 0},
        {"form feeds dropped", "\fa\fb\n", 10, false, true, false, false, "ab", 3, 0},
        {"form feeds kept", "a\fb\n", 10, false, false, false, false, "a\fb", 4, 0},
        {"overflow counted", "abcdef\nnext", 4, false, false, false, true, "abcd", 4, 6},
        {"overflow counted at end", "abcdef", 4, false, false, false, true, "abcd", 4, 6},
        {"fits with newline", "abc\n", 4, false, false, false, true, "abc", 4, 0},
        {"newline needs a place", "abcd\n", 4, false, false, false, true, "abcd", 4, 4},
        {"zero size", "a\n", 0, false, false, false, true, "", 0, 1},
    };
    for (const ReadLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        File file = stream_of(c.content);
        ASSERT_TRUE(file);
        // Exactly size + 1 bytes, so that the sanitizers catch any write past them.
        std::vector<char> buffer(static_cast<std::size_t>(c.size) + 1, 'z');
        // Starts at -1 so that a read_line that never writes the count shows up as a mismatch.
        int overflow = -1;
        const int result = read_line(file.get(), buffer.data(), c.size, c.skip_blanks, c.drop_form_feeds,
                                     c.end_is_error, c.count_overflow ? &overflow : nullptr);
        EXPECT_EQ(result, c.expected_result);
        EXPECT_EQ(std::string(buffer.data()), c.expected_text);
        if (c.count_overflow) {
            EXPECT_EQ(overflow, c.expected_overflow);
        }
    }
}

// After the overflow, "ef\n" has already been consumed, so the next read gets "xy". That read
// returns 3 and resets the count to 0. The third read meets the end with end_is_error set and
// gives -1.
TEST(ReadLine, OverflowConsumesTheRestOfTheLine) {
    File file = stream_of("abcdef\nxy\n");
    char buffer[5];
    int overflow = 0;
    EXPECT_EQ(read_line(file.get(), buffer, 4, false, false, false, &overflow), 4);
    EXPECT_EQ(read_line(file.get(), buffer, 4, false, false, false, &overflow), 3);
    EXPECT_STREQ(buffer, "xy");
    EXPECT_EQ(overflow, 0);
    EXPECT_EQ(read_line(file.get(), buffer, 4, false, false, true, &overflow), -1);
}

TEST(ReadLine, OverflowWithoutCountReports) {
    struct Case {
        int size;
        std::size_t kept;
    };
    // Without an overflow pointer the buffer keeps at most 100 characters, even at size 150, and
    // the message quotes what was kept.
    for (const Case& c : {Case{5, 4}, Case{101, 100}, Case{150, 100}}) {
        SCOPED_TRACE(c.size);
        File file = stream_of(std::string(200, 'a') + "\n");
        std::vector<char> buffer(static_cast<std::size_t>(c.size) + 1);
        testing::internal::CaptureStderr();
        const int result = read_line(file.get(), buffer.data(), c.size, false, false, false);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1);
        const std::string kept(c.kept, 'a');
        EXPECT_EQ(std::string(buffer.data()), kept);
        EXPECT_EQ(messages, "Buffer starts \"" + kept + "\"\nString overflow in read_line, more than " +
                                std::to_string(c.size) + " characters found\n");
    }
}

TEST(ReadLine, BadArguments) {
    char buffer[4] = "old";
    // A null stream clears the buffer and returns 0, or -1 when end_is_error is set. A null buffer
    // always gives -1.
    EXPECT_EQ(read_line(nullptr, buffer, 3, false, false, false), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(read_line(nullptr, buffer, 3, false, false, true), -1);
    EXPECT_EQ(read_line(nullptr, nullptr, 3, false, false, false), -1);
}

// read_whole_line ----------------------------------------------------------------

std::vector<std::string> all_lines(const std::string& content) {
    // Reads until read_whole_line returns nullopt, which here means the end of the stream.
    File file = stream_of(content);
    std::vector<std::string> lines;
    while (std::optional<std::string> line = read_whole_line(file.get())) lines.push_back(*line);
    return lines;
}

TEST(ReadWholeLine, LineEnds) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    // "\n\r" ends only one line, and a lone "\r" ends a line. A final line end adds no empty line,
    // an empty stream gives no lines, and a NUL byte is dropped from the text.
    const std::vector<Case> cases = {
        {"a\n\rb", {"a", "b"}},
        {"x\r\ny\n\nz", {"x", "y", "", "z"}},
        {"one\rtwo\r", {"one", "two"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"", {}},
        {std::string("a\0b\n", 4), {"ab"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_lines(c.content), c.lines) << "content [" << c.content << "]";
    }
}

TEST(ReadWholeLine, LongLineIsWhole) {
    const std::string line(1000, 'q');
    EXPECT_EQ(all_lines(line + "\nrest"), (std::vector<std::string>{line, "rest"}));
    // A null stream gives nullopt instead of a line.
    EXPECT_EQ(read_whole_line(nullptr), std::nullopt);
}

}  // namespace
}  // namespace glh
