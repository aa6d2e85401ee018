// The reader: naming a GLH file and set, walking the files of the first set,
// and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "glh_fixture.h"
#include "glhreader.h"

using namespace glh::test;
using nlohmann::json;

namespace {

std::vector<FileSpec> three_files() { return {{"a.c", 1, 2}, {"b.c", 2, 2}, {"c.cpp", 3, 6}}; }

json set_with_files(const std::vector<FileSpec>& files, bool with_glq = true) {
    std::vector<json> repositories = {repository("glt", {file_information_library("set1", files)}),
                                      repository("glc", {set_files_library("set1", files)})};
    if (with_glq) repositories.push_back(repository("glq", {results_library("set1", {})}));
    return glh_description(repositories);
}

}  // namespace

TEST(InitForFile, RejectsMissingArgumentsAndKeepsThePreviousNames) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    ASSERT_EQ(reader.init_for_file(path.c_str(), "set1"), 1);

    EXPECT_EQ(reader.init_for_file(nullptr, "other"), 0);
    EXPECT_EQ(reader.init_for_file("", "other"), 0);
    EXPECT_EQ(reader.init_for_file(path.c_str(), nullptr), 0);
    EXPECT_STREQ(reader.glh_path(), path.c_str());
    EXPECT_STREQ(reader.current_set_name(), "set1");
}

TEST(InitForFile, NamesAreReplacedEvenWhenTheFileCannotBeOpened) {
    glh::Reader reader;
    EXPECT_EQ(reader.init_for_file("/nonexistent/file.glh", "setX"), 0);
    EXPECT_STREQ(reader.glh_path(), "/nonexistent/file.glh");
    EXPECT_STREQ(reader.current_set_name(), "setX");
}

TEST(InitForFile, FileWithoutResultsRepositoryGivesMinusOneAndLoadsNoSets) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files(), false));
    EXPECT_EQ(reader.init_for_file(path.c_str(), "set1"), -1);
    EXPECT_TRUE(reader.set_list().empty());
}

TEST(InitForFile, LongNamesAreCutToTheStateBuffers) {
    glh::Reader reader;
    const std::string long_name(400, 'n');
    EXPECT_EQ(reader.init_for_file("/nonexistent.glh", long_name.c_str()), 0);
    EXPECT_EQ(std::strlen(reader.current_set_name()), 259u);
}

TEST(InitNextFile, WalksTheFirstSetThenStartsOver) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    char name[GLHREADER_FILE_NAME_SIZE];
    std::vector<std::string> walked;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
        walked.push_back(name);
        EXPECT_STREQ(reader.current_set_name(), name);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"a.c", "b.c", "c.cpp"}));
    EXPECT_EQ(reader.init_next_file(path.c_str(), name), 0);
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "a.c");
}

TEST(InitNextFile, NullBufferStillAdvances) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), nullptr), 1);
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "b.c");
}

TEST(InitNextFile, LongFileNameIsCutToTheDocumentedBuffer) {
    glh::Reader reader;
    const std::string long_path = "dir/" + std::string(400, 'x') + ".c";
    const std::string path = write_glh_fixture(set_with_files({{long_path, 1, 2}}));
    // A canary after the documented size shows nothing is written past it.
    char buffer[GLHREADER_FILE_NAME_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(reader.init_next_file(path.c_str(), buffer), 1);
    EXPECT_EQ(std::strlen(buffer), GLHREADER_FILE_NAME_SIZE - 1u);
    EXPECT_EQ(std::string(buffer), long_path.substr(0, GLHREADER_FILE_NAME_SIZE - 1));
    for (std::size_t i = GLHREADER_FILE_NAME_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
}

TEST(InitNextFile, FileThatCannotBeOpenedHasNoFiles) {
    glh::Reader reader;
    char name[GLHREADER_FILE_NAME_SIZE] = "unchanged";
    EXPECT_EQ(reader.init_next_file("/nonexistent.glh", name), 0);
    EXPECT_EQ(reader.init_next_file(nullptr, name), 0);
    EXPECT_STREQ(name, "unchanged");
}

TEST(InitNextFile, SetsListedOnlyInTheSetRepositoryAreFound) {
    glh::Reader reader;
    // No "SetName" key: the sets come from the GLC library names.
    const auto files = three_files();
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library(std::nullopt, files)}),
         repository("glc", {set_files_library("first", {files[0]}), set_files_library("second", files)}),
         repository("glq", {results_library("first", {})})}));
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "a.c");
    EXPECT_STREQ(reader.first_set_name(), "first");
    EXPECT_EQ(reader.init_next_file(path.c_str(), name), 0);
}

TEST(Reset, ForgetsEverythingAndAlwaysReturnsOne) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_EQ(reader.reset(), 1);
    EXPECT_EQ(reader.reset(), 1);
    EXPECT_STREQ(reader.glh_path(), "");
    EXPECT_STREQ(reader.current_set_name(), "");
    EXPECT_STREQ(reader.first_set_name(), "");
    EXPECT_TRUE(reader.set_list().empty());
    EXPECT_TRUE(reader.first_set_files().empty());
    // The walk starts again from the first file.
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "a.c");
}
