// The glh tool: `glh build` writes what the JSON describes, `glh dump` prints
// what the repository library reads, and both fail with exit code 1 and one
// line on the standard error stream, never a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "glh_fixture.h"
#include "tool_run.h"

using namespace glh::test;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// tests/fixtures/dump-small.json: two repositories, a library with texts
// that need escaping, an empty library, an empty Index group.
const char* const kSmallFile = "dump-small.json";

// Reads the JSON description behind the small fixture so cases can change it before writing.
// json::parse throws if the file is missing or malformed, which fails the test that called it.
json small_file() {
    std::ifstream in(fs::path(GLH_TEST_FIXTURE_DIR) / kSmallFile);
    return json::parse(in);
}

TEST(GlhDump, PrintsRepositoriesLibrariesEntriesAndIndexes) {
    const std::string path = write_glh_fixture_file(kSmallFile);
    const ToolRun run = run_tool({"dump", path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, R"(file header value 4
repository GLQ_Repository (glq, set 0): header value 0
  library empty: records in use 0, entries 0
    records: none
    no Index group
  library src\main.c: records in use 3, entries 3
    records (3 slots)
      [0] fields=0,1,2,20,0,0,12,83,0,2,40,17,11,1 key="k" value="some text"
      [1] fields=0,1,0,13,0,1,0,0,0,0,0,0,10,0 value="say \"hi\"\\\x0a"
      [2] fields=0,0,0,10,0,0,0,0,0,0,0,0,5,4 key="main" value=""
    index Functions (2 keys)
      key "main" (2 slots)
        [0] fields=0,0,0,10,0,0,0,0,0,0,0,0,5,4 key="main" value=""
        [1] fields=0,1,2,20,0,0,12,83,0,2,40,17,11,1 key="k" value="some text"
      key "none" (0 slots)
    index Includes (1 key)
      key "stdio.h" (1 slot)
        [0] fields=0,1,0,13,0,1,0,0,0,0,0,0,10,0 value="say \"hi\"\\\x0a"
repository GLT_Repository_3 (glt, set 3): header value 9
  library FileInformation: records in use 0, entries 0
    records: none
    no indexes
)");
}

// The fields objects set positions by index counted from zero. For example, "3":20 and "6":7 come
// out as the fourth and seventh numbers of the first record.
TEST(GlhDump, LongAndOversizedEntriesReadBackWhole) {
    // A 2,500-character value takes three records; a head with span 11 is
    // read as an all-zero entry and the entry after it starts 11 records on.
    std::string long_value;
    // Cycles through the letters a to z, so a record boundary that drops or repeats characters
    // changes the text compared below.
    for (int i = 0; i < 2500; ++i) long_value += static_cast<char>('a' + i % 26);
    // One repository with one library holding three entries: the long one, the one with span 11,
    // and the one that must be found after the skipped records.
    const std::string path = write_glh_fixture(json{
        {"repositories",
         {{{"tag", "glq"},
           {"libraries",
            {{{"name", "lib"},
              {"entries",
               {{{"fields", {{"3", 20}, {"6", 7}}}, {"key", "long"}, {"value", long_value}},
                {{"fields", {{"3", 20}}}, {"value", "skipped"}, {"span", 11}, {"records", 11}},
                {{"fields", {{"3", 21}, {"13", 0}}}, {"value", "after"}}}}}}}}}}});
    const ToolRun run = run_tool({"dump", path});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("[0] fields=0,0,0,20,0,0,7,0,0,0,0,0,2505,4 key=\"long\" value=\"" + long_value + "\"\n"),
              std::string::npos)
        << run.out;
    // The head with span 11 prints as slot [1] with no key or value, and its "skipped" text is not
    // shown.
    EXPECT_NE(run.out.find("[1] fields=0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"), std::string::npos) << run.out;
    // The JSON gives field 13 as 0 but the output shows 5, so the last two numbers are not taken
    // from the fields object as given.
    EXPECT_NE(run.out.find("[2] fields=0,0,0,21,0,0,0,0,0,0,0,0,5,0 value=\"after\"\n"), std::string::npos)
        << run.out;
}

TEST(GlhDump, RepositoryAndLibraryOptionsNarrowTheOutput) {
    const std::string path = write_glh_fixture_file(kSmallFile);

    // Here the tag is written in upper case, while the failing case below uses lower case. Both
    // resolve to the same repository names.
    const ToolRun glt = run_tool({"dump", path, "--repository", "GLT:3"});
    EXPECT_EQ(glt.exit_code, 0) << glt.err;
    // rfind with position 0 acts as a starts-with check: the file header line must come first,
    // directly followed by the chosen repository.
    EXPECT_EQ(glt.out.rfind("file header value 4\nrepository GLT_Repository_3 (glt, set 3)", 0), 0u) << glt.out;
    EXPECT_EQ(glt.out.find("GLQ"), std::string::npos);

    // A forward slash in the option selects the library stored as src\main.c, and the other
    // library and repository drop out of the output.
    const ToolRun main = run_tool({"dump", path, "--library", "src/main.c"});
    EXPECT_EQ(main.exit_code, 0) << main.err;
    EXPECT_NE(main.out.find("library src\\main.c: records in use 3"), std::string::npos) << main.out;
    EXPECT_EQ(main.out.find("library empty"), std::string::npos);
    EXPECT_EQ(main.out.find("GLT_Repository"), std::string::npos);

    expect_failure(run_tool({"dump", path, "--repository", "glq:2"}),
                   "glh: " + path + ": no repository GLQ_Repository_2");
    // A value that is neither a known tag nor TAG:SET is rejected before any file is read, so the
    // error names the option and not the path.
    expect_failure(run_tool({"dump", path, "--repository", "gl"}), "glh: --repository gl: expected TAG or TAG:SET");
    expect_failure(run_tool({"dump", path, "--library", "Main.c"}),
                   "glh: " + path + ": no library Main.c that can be opened");
}

// Two parts are damaged: the library headless has no header, and the key "bad" in Functions is
// unreadable. The dump still prints everything else and then exits with 1.
TEST(GlhDump, DamagedPartsAreMarkedAndTheRunFails) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glq"},
            {"libraries",
             {{{"name", "lib"},
               {"entries", {{{"value", "one"}}}},
               {"indexes",
                {{"Functions", {{{"key", "f"}, {"entries", {0}}}, {{"key", "bad"}, {"damage", "unreadable"}}}}}}},
              {{"name", "headless"}, {"header", nullptr}, {"entries", {{{"value", "x"}}}}}}}}}}});
    const ToolRun run = run_tool({"dump", path});
    EXPECT_EQ(run.exit_code, 1);
    // headless is listed before lib even though the JSON gives lib first. The whole Functions
    // index collapses to one "cannot be read" line, with no entry for the readable key "f".
    EXPECT_EQ(run.out, R"(file header value 0
repository GLQ_Repository (glq, set 0): header value 0
  library headless: cannot be opened
  library lib: records in use 1, entries 1
    records (1 slot)
      [0] fields=0,0,0,0,0,0,0,0,0,0,0,0,3,0 value="one"
    index Functions: cannot be read
)");
    // The count covers both damaged parts, but only the first one's reason is spelled out, so
    // stderr stays a single line.
    EXPECT_EQ(run.err, "glh: " + path +
                           ": 2 parts could not be read (marked in the output); the first: library headless: "
                           "Library_Header missing\n");
}

// One parameter case: the file to create, the reason the tool must print, and text its detail must
// contain.
struct UnreadableFile {
    const char* name;
    // Makes the file (or not) at the path given and says what the tool should say.
    std::function<void(const std::string& path)> make;
    const char* reason;
    // Part of the reader's reason, which follows in parentheses.
    const char* detail;
};

// Lets gtest show the case name instead of a byte dump of the struct when a parameterised test
// fails.
void PrintTo(const UnreadableFile& c, std::ostream* os) { *os << c.name; }

class GlhDumpUnreadableTest : public ::testing::TestWithParam<UnreadableFile> {};

// Each case writes or omits a file at the same path and then expects one error line shaped as the
// reason, followed by the reader's detail in parentheses.
TEST_P(GlhDumpUnreadableTest, FailsWithOneLineAndExitCodeOne) {
    const std::string path = glh_fixture_path("unreadable");
    GetParam().make(path);
    const ToolRun run = run_tool({"dump", path});
    expect_failure(run, "glh: cannot open " + path + ": " + GetParam().reason + " (");
    EXPECT_NE(run.err.find(GetParam().detail), std::string::npos) << run.err;
    // The error must end with the closing parenthesis and a single newline, so the detail cannot
    // spill onto a second line.
    EXPECT_EQ(run.err.substr(run.err.size() - 2), ")\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, GlhDumpUnreadableTest,
    ::testing::Values(
        UnreadableFile{"Missing", [](const std::string&) {}, "no such file", "unable to open file"},
        UnreadableFile{"NotHdf5", [](const std::string& path) { std::ofstream(path) << "{\"repositories\": []}\n"; },
                       "not a GLH file", "file signature not found"},
        UnreadableFile{"Empty", [](const std::string& path) { std::ofstream{path}; }, "not a GLH file",
                       "file signature not found"},
        UnreadableFile{"TruncatedInHalf",
                       [](const std::string& path) {
                           // A complete file is written under another name first, because halving
                           // its bytes only makes sense once a readable file exists.
                           const std::string whole = write_glh_fixture(small_file(), "whole");
                           const std::string bytes = read_file(whole);
                           // Keeping the first half leaves the file signature in place, so the
                           // reader reports a truncated file and not a missing signature.
                           std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
                       },
                       "not a GLH file", "truncated file"},
        UnreadableFile{"WrongRecordSize",
                       [](const std::string& path) {
                           json description = small_file();
                           // Only the record size is changed. The reader checks it against the
                           // integer and text sizes it expects and quotes both pairs.
                           description["file_header"] = {0, 14, 1000};
                           fs::copy_file(write_glh_fixture(description, "wrong"), path);
                       },
                       "not a GLH file",
                       "File_Header gives records of 14 integers and 1000 text bytes, not 14 and 1001"},
        UnreadableFile{"Directory", [](const std::string& path) { fs::create_directory(path); }, "not a GLH file",
                       "file read failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlhBuild, WritesTheDescribedFile) {
    const std::string built = glh_fixture_path("built");
    // Builds from the JSON fixture directly. The dump of the result must match the dump of the
    // file the test library writes from the same JSON.
    const ToolRun build = run_tool({"build", (fs::path(GLH_TEST_FIXTURE_DIR) / kSmallFile).string(), built});
    EXPECT_EQ(build.exit_code, 0) << build.err;
    // Joining stdout and stderr checks that a successful build prints nothing on either stream.
    EXPECT_EQ(build.out + build.err, "");

    const ToolRun from_tool = run_tool({"dump", built});
    const ToolRun from_writer = run_tool({"dump", write_glh_fixture_file(kSmallFile)});
    EXPECT_EQ(from_tool.out, from_writer.out);
    EXPECT_NE(from_tool.out.find("library src\\main.c: records in use 3"), std::string::npos);
}

TEST(GlhBuild, TheBundledExampleBuildsAndReadsBack) {
    const std::string built = glh_fixture_path("demo");
    // GLH_SOURCE_DIR is a string literal, so it joins with the path at compile time.
    const ToolRun build = run_tool({"build", GLH_SOURCE_DIR "/examples/demo-analysis.json", built});
    ASSERT_EQ(build.exit_code, 0) << build.err;
    const ToolRun dump = run_tool({"dump", built});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    // Only selected lines are searched for, so the example may gain content without breaking this
    // test, as long as these counts stay the same.
    for (const char* line :
         {"  library $$VANT_C_PENALTIES$$: records in use 10, entries 10\n", "    index Penaltys (3 keys)\n",
          "  library src\\main.c: records in use 6, entries 6\n", "    index Functions (2 keys)\n",
          "    index Includes (1 key)\n", "      key \"FilesInSetWithLangCode\" (3 slots)\n",
          "  library demo: records in use 3, entries 3\n", "    index Files (3 keys)\n"}) {
        EXPECT_NE(dump.out.find(line), std::string::npos) << line;
    }
}

TEST(GlhBuild, BadInputFailsWithOneLineAndWritesNothing) {
    const std::string bad_json = glh_fixture_path("bad") + ".json";
    // The JSON is cut off inside the array, which must give an invalid JSON error.
    std::ofstream(bad_json) << "{\"repositories\": [";
    const std::string bad_tag = glh_fixture_path("tag") + ".json";
    // Well-formed JSON whose tag names no repository type, so the failure comes from checking
    // content, not from parsing.
    std::ofstream(bad_tag) << R"({"repositories": [{"tag": "glz"}]})";
    const std::string output = glh_fixture_path("never");

    expect_failure(run_tool({"build", bad_json, output}), "glh: " + bad_json + ": invalid JSON: ");
    expect_failure(run_tool({"build", bad_tag, output}),
                   "glh: " + bad_tag + ": repositories[0].tag: \"glz\" names no repository type\n");
    expect_failure(run_tool({"build", bad_json + ".missing", output}), "glh: cannot read " + bad_json + ".missing\n");
    // None of the three failures may create the output path, even though each one named it.
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
