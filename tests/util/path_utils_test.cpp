/*
 * Tests the path helpers: adding a trailing separator to a char buffer or a std::string, splitting
 * a path into directory and file, and splitting a name into base and extension. It also tests file
 * existence and size queries, which run against a per-test temporary directory holding a five-byte
 * file and an empty file.
 */
#include "util/path_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace glh {
namespace {

TEST(TrailingSeparator, BothForms) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Trailing spaces are trimmed first, then a backslash is added unless the text already ends in
    // / or \\. A tab is not trimmed, and text that trims to empty gets no separator.
    const std::vector<Case> cases = {
        {"dir  ", "dir\\"}, {"dir/", "dir/"}, {"dir\\", "dir\\"}, {"", ""},
        {"   ", ""},        {"dir/  ", "dir/"}, {"a\t", "a\t\\"},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        // copy stops one byte short of the buffer, so the zero fill keeps the text terminated.
        std::string(c.text).copy(buffer, sizeof buffer - 1);
        EXPECT_TRUE(ensure_trailing_separator(buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.expected) << "[" << c.text << "]";

        std::string text = c.text;
        EXPECT_TRUE(ensure_trailing_separator(text));
        EXPECT_EQ(text, c.expected) << "[" << c.text << "]";
    }
}

TEST(TrailingSeparator, RespectsCapacity) {
    char exact[5] = "dir";
    EXPECT_TRUE(ensure_trailing_separator(exact, sizeof exact));
    EXPECT_STREQ(exact, "dir\\");

    char full[5] = "dir ";
    // With capacity 4, the trimmed dir leaves no room for the separator and its terminator. The
    // call fails, but the trim has already been applied.
    EXPECT_FALSE(ensure_trailing_separator(full, 4));
    EXPECT_STREQ(full, "dir");

    EXPECT_FALSE(ensure_trailing_separator(nullptr, 10));
}

TEST(SplitPath, DirectoryAndFile) {
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
    };
    const std::vector<Case> cases = {
        {"dir\\sub/file.c", "dir\\sub/", "file.c"},
        {"C:file", "C:", "file"},
        {"\\file", "", "\\file"},
        {"file", "", "file"},
        {"/a/b", "/a/", "b"},
        {"dir/", "dir/", ""},
        {"", "", ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        std::string file = "x";
        std::string directory = "x";
        split_path(c.path, &file, &directory);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(file, c.file);
        split_path(c.path, nullptr, nullptr);
    }
}

TEST(SplitExtension, BaseAndExtension) {
    struct Case {
        const char* name;
        const char* default_extension;
        const char* base;
        const char* extension;
    };
    // The extension follows the last dot, and the default applies only when there is no dot. So a.
    // keeps an empty extension, and .cfg leaves an empty base.
    const std::vector<Case> cases = {
        {"a.b.c", "d", "a.b", "c"},   {".cfg", "d", "", "cfg"}, {"make", "exe", "make", "exe"},
        {"make", nullptr, "make", ""}, {"a.", "d", "a", ""},     {".a.b", "d", ".a", "b"},
        {nullptr, "d", "", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        std::string base;
        std::string extension;
        split_extension(c.name, c.default_extension, &base, &extension);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(extension, c.extension);
        split_extension(c.name, c.default_extension, nullptr, nullptr);
    }
}

class FileQueries : public testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test so tests do not share files, and TearDown
        // removes it.
        directory_ = std::filesystem::path(testing::TempDir()) /
                     ("path_utils_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(directory_);
        file_ = (directory_ / "five.txt").string();
        std::ofstream(file_, std::ios::binary) << "12345";
        empty_ = (directory_ / "empty.txt").string();
        std::ofstream(empty_, std::ios::binary).flush();
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    std::string file_;
    std::string empty_;
};

TEST_F(FileQueries, RegularFileTest) {
    EXPECT_TRUE(is_regular_file(file_.c_str()));
    EXPECT_TRUE(is_regular_file(empty_.c_str()));
    EXPECT_FALSE(is_regular_file(directory_.string().c_str()));
    EXPECT_FALSE(is_regular_file((directory_ / "missing").string().c_str()));
    EXPECT_FALSE(is_regular_file(""));
    EXPECT_FALSE(is_regular_file(nullptr));
}

TEST_F(FileQueries, Sizes) {
    EXPECT_EQ(file_size(file_.c_str()), 5);
    EXPECT_EQ(file_size_large(file_.c_str()), 5.0);
    EXPECT_EQ(file_size(empty_.c_str()), 0);
    EXPECT_EQ(file_size_large(empty_.c_str()), 0.0);
    const std::string missing = (directory_ / "missing").string();
    // A missing, empty or null path gives size 0, the same as an empty file, in both the int and
    // the double form.
    EXPECT_EQ(file_size(missing.c_str()), 0);
    EXPECT_EQ(file_size_large(missing.c_str()), 0.0);
    EXPECT_EQ(file_size(""), 0);
    EXPECT_EQ(file_size(nullptr), 0);
    EXPECT_EQ(file_size_large(nullptr), 0.0);
}

}  // namespace
}  // namespace glh
