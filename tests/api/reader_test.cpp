// The reader: naming a GLH file and set, walking the files of the first set,
// and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "glh_fixture.h"
#include "glhreader.h"
#include "hdf/hdf_access.h"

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

// init_for_file needs a path, a non-empty path and a set name. The calls below that lack one of
// these return 0 and leave the stored names as they were.
TEST(InitForFile, RejectsMissingArgumentsAndKeepsThePreviousNames) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    // A valid first call returns 1 and records both names, so the later failed calls have
    // something to keep.
    ASSERT_EQ(reader.init_for_file(path.c_str(), "set1"), 1);

    EXPECT_EQ(reader.init_for_file(nullptr, "other"), 0);
    EXPECT_EQ(reader.init_for_file("", "other"), 0);
    EXPECT_EQ(reader.init_for_file(path.c_str(), nullptr), 0);
    EXPECT_STREQ(reader.glh_path(), path.c_str());
    EXPECT_STREQ(reader.current_set_name(), "set1");
}

TEST(InitForFile, NamesAreReplacedEvenWhenTheFileCannotBeOpened) {
    glh::Reader reader;
    // A path that cannot be opened returns 0, but the names are stored anyway, unlike the
    // missing-argument cases of the previous test.
    EXPECT_EQ(reader.init_for_file("/nonexistent/file.glh", "setX"), 0);
    EXPECT_STREQ(reader.glh_path(), "/nonexistent/file.glh");
    EXPECT_STREQ(reader.current_set_name(), "setX");
}

// Here the file opens but has no glq repository. The call then returns -1, not 0 or 1, and loads
// no set list.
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
    // The 400-character set name comes back as 259 characters plus the terminator, so the state
    // buffer holds 260 bytes.
    EXPECT_EQ(std::strlen(reader.current_set_name()), 259u);
}

// init_next_file walks the files of the first set one per call, and it needs no init_for_file
// before it.
TEST(InitNextFile, WalksTheFirstSetThenStartsOver) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    char name[GLHREADER_FILE_NAME_SIZE];
    std::vector<std::string> walked;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
        walked.push_back(name);
        // The current set name follows each walked file, so it equals the name handed out.
        EXPECT_STREQ(reader.current_set_name(), name);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"a.c", "b.c", "c.cpp"}));
    // After the third file one call returns 0, and the call after it starts over at a.c. A caller
    // looping on "== 1" therefore sees each file once per pass.
    EXPECT_EQ(reader.init_next_file(path.c_str(), name), 0);
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "a.c");
}

TEST(InitNextFile, NullBufferStillAdvances) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    char name[GLHREADER_FILE_NAME_SIZE];
    // A null buffer still uses up a.c, so the next call hands out b.c.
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
    // The path is over 400 characters, so it is cut to GLHREADER_FILE_NAME_SIZE - 1 characters and
    // terminated. The bytes from index GLHREADER_FILE_NAME_SIZE on must still be '#'.
    EXPECT_EQ(std::strlen(buffer), GLHREADER_FILE_NAME_SIZE - 1u);
    EXPECT_EQ(std::string(buffer), long_path.substr(0, GLHREADER_FILE_NAME_SIZE - 1));
    for (std::size_t i = GLHREADER_FILE_NAME_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
}

TEST(InitNextFile, FileThatCannotBeOpenedHasNoFiles) {
    glh::Reader reader;
    char name[GLHREADER_FILE_NAME_SIZE] = "unchanged";
    // An unopenable path and a null path both return 0 and leave the buffer alone.
    EXPECT_EQ(reader.init_next_file("/nonexistent.glh", name), 0);
    EXPECT_EQ(reader.init_next_file(nullptr, name), 0);
    EXPECT_STREQ(name, "unchanged");
}

TEST(InitNextFile, SetsListedOnlyInTheSetRepositoryAreFound) {
    glh::Reader reader;
    // No "SetName" key: the sets come from the GLC library names.
    const auto files = three_files();
    // The glt library has no set name, the glc repository lists two sets, and only "first" has a
    // results library.
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library(std::nullopt, files)}),
         repository("glc", {set_files_library("first", {files[0]}), set_files_library("second", files)}),
         repository("glq", {results_library("first", {})})}));
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    EXPECT_STREQ(name, "a.c");
    EXPECT_STREQ(reader.first_set_name(), "first");
    // Only a.c belongs to "first", so the second call ends the walk even though "second" lists
    // three files.
    EXPECT_EQ(reader.init_next_file(path.c_str(), name), 0);
}

TEST(Reset, ForgetsEverythingAndAlwaysReturnsOne) {
    glh::Reader reader;
    const std::string path = write_glh_fixture(set_with_files(three_files()));
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(reader.init_next_file(path.c_str(), name), 1);
    // reset returns 1 with state to clear and again with none, which the second call checks.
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

namespace {

// Everything a reader reads of the bundled example: models, the model at
// analysis, level descriptions, rules, and the violations of a class.
std::vector<std::string> read_everything(glh::Reader& reader, const std::string& path) {
    std::vector<std::string> lines;
    // Every step below reads the file named here, so the session test can count the HDF opens
    // across the whole sequence.
    EXPECT_EQ(reader.init_for_file(path.c_str(), "demo"), 1);
    char model[GLHREADER_MODEL_NAME_SIZE];
    // read_first_model starts the model list and read_next_model continues it. The loop stops on
    // the first result other than 1.
    for (int more = reader.read_first_model(model); more == 1; more = reader.read_next_model(model)) {
        lines.push_back(std::string("model ") + model);
    }
    reader.get_model_at_analysis(model);
    lines.push_back(std::string("at analysis ") + model);
    // The buffer has room for GLHREADER_LEVEL_DESCRIPTION_SLOTS fixed-size descriptions, and only
    // the first, read as a C string, is recorded.
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS * GLHREADER_LEVEL_DESCRIPTION_SIZE];
    reader.get_level_descriptions_for_model("MISRA-C:2004", slots);
    lines.push_back(std::string("level ") + slots);
    rule_record rule;
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    while (reader.read_rule(&rule, language) == 1) lines.push_back(std::string("rule ") + language + " " + rule.number);
    // After the class filter, each violation is recorded with its level for the analysis model,
    // read from the same file.
    EXPECT_EQ(reader.set_class_filter("geo::shapes::Shape"), 0);
    violation_record v;
    while (reader.read_violation(&v) == 1) {
        lines.push_back(std::string("violation ") + v.rule_identifier + " " + v.file_name + " " +
                        std::to_string(reader.get_violation_level_for_analysis_model(nullptr, &v)));
    }
    return lines;
}

}  // namespace

// A reader opens its GLH file once, however many reads follow; a file
// rewritten since is opened afresh and read as it is now.
TEST(ReaderSession, OpensItsFileOnceAndAgainOnlyWhenTheFileChanged) {
    const std::string path = write_glh_fixture(demo_analysis(), "session");
    glh::Reader reader;
    // files_opened is a running total, so the opens of one stretch are measured as a difference.
    const long long before = glh::hdf::files_opened();
    const std::vector<std::string> first = read_everything(reader, path);
    EXPECT_EQ(glh::hdf::files_opened() - before, 1);
    EXPECT_GT(first.size(), 10u);
    EXPECT_FALSE(reader.read_failures().failed());

    reader.reset();
    glh::Reader again;
    // A second reader, started after the first was reset, must produce exactly the same lines.
    EXPECT_EQ(read_everything(again, path), first);

    // Rewritten without the C++ file's violations: the reader that holds the
    // old file open sees the new one.
    json fewer = demo_analysis();
    for (json& repository : fewer["repositories"]) {
        if (repository["tag"] != "glq") continue;
        for (json& library : repository["libraries"]) {
            // Element 3 of the demo library's Functions index is dropped from the glq repository
            // only. The rewritten file therefore yields fewer lines than first.
            if (library["name"] == "demo") library["indexes"]["Functions"].erase(3);
        }
    }
    again.reset();
    // The reader is started on the old file before it is rewritten. Its next reads must notice the
    // change, open the file once more and see the shorter content.
    ASSERT_EQ(again.init_for_file(path.c_str(), "demo"), 1);
    write_glh_fixture(fewer, "session");
    const long long rewritten = glh::hdf::files_opened();
    const std::vector<std::string> now = read_everything(again, path);
    EXPECT_EQ(glh::hdf::files_opened() - rewritten, 1);
    EXPECT_LT(now.size(), first.size());
}

// The entry points hold no file open between calls, and open it at most
// once in a call.
TEST(ReaderSession, EntryPointsOpenTheFileOncePerCallAndKeepItClosedBetweenCalls) {
    const std::string path = write_glh_fixture(demo_analysis(), "session");
    // The exported entry points share a process-wide reader, so it is reset before the counting
    // starts.
    reset_glh_reading();
    long long before = glh::hdf::files_opened();
    ASSERT_EQ(init_glh_reading_for_file(path.c_str(), "demo"), 1);
    EXPECT_EQ(glh::hdf::files_opened() - before, 1);
    // No file stays open after the entry point returns, even though more reads follow.
    EXPECT_EQ(glh::hdf::open_file_count(), 0);
    before = glh::hdf::files_opened();
    EXPECT_EQ(set_class_filter("geo::shapes::Shape"), 0);
    // Each later entry point opens the file anew: exactly one open per call.
    EXPECT_EQ(glh::hdf::files_opened() - before, 1);
    violation_record v;
    before = glh::hdf::files_opened();
    EXPECT_EQ(read_violation(&v), 1);
    EXPECT_EQ(glh::hdf::files_opened() - before, 1);
    EXPECT_EQ(glh::hdf::open_file_count(), 0);
    // Reset at the end so that later tests start from an empty process-wide reader.
    reset_glh_reading();
}
