// glh files, rules and models on the bundled example.
#include <gtest/gtest.h>

#include <string>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "tool_run.h"

using namespace glh::test;
using nlohmann::json;

namespace {

// Runs one listing command in JSON form on a freshly written demo fixture; a nonzero exit or any
// text on the error stream is reported, and json::parse throws if the output is not valid JSON, so
// the test fails either way.
json listing(const std::string& command) {
    const ToolRun run = run_tool({command, write_glh_fixture(demo_analysis(), "demo"), "--format", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return json::parse(run.out);
}

}  // namespace

TEST(GlhListings, FilesOfEachSet) {
    EXPECT_EQ(listing("files")["sets"], json::parse(R"([{"set": "demo", "files": [
        {"file": "src/main.c", "module": 1, "language_code": 2, "language": "C"},
        {"file": "src/util.c", "module": 2, "language_code": 2, "language": "C"},
        {"file": "src/shape.cpp", "module": 3, "language_code": 6, "language": "C++"}]}])"));
}

TEST(GlhListings, RulesPerLanguageWithModelsAndDefaultLevels) {
    const json languages = listing("rules")["languages"];
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[0]["language"], "C");
    EXPECT_EQ(languages[0]["rules"].size(), 3u);
    EXPECT_EQ(languages[0]["rules"][1], json::parse(R"({"rule": "12 S", "rule_id": "c/12S",
        "text": "No brackets to loop body.", "extra_text": "", "default_level": 1, "default_level_name": "Mandatory",
        "models": [{"model": "MISRA-C:2004", "guideline": "14.8", "level": 1, "level_name": "Mandatory"}]})"));
    EXPECT_EQ(languages[1]["language"], "C++");
    // A rule that belongs to no model still carries a "models" key, as an empty array rather than
    // a missing key.
    EXPECT_EQ(languages[1]["rules"][1]["models"], json::array());

    // The text format is checked here, without --format, and the language is given in lower case
    // yet matched to "C++".
    const ToolRun one = run_tool({"rules", write_glh_fixture(demo_analysis(), "demo"), "--language", "c++"});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    // rfind at position 0 succeeds only when the output starts with this header line, so the
    // header must come first.
    EXPECT_EQ(one.out.rfind("C++ (2 rules)\n", 0), 0u) << one.out;
}

TEST(GlhListings, ModelsWithTheirLevelsAndTheModelsAtAnalysis) {
    const json models = listing("models");
    EXPECT_EQ(models["model_at_analysis"]["model"], nullptr);  // the set as a whole has no language
    EXPECT_EQ(models["model_at_analysis"]["files"][2], json::parse(R"({"file": "src/shape.cpp", "model": "MISRA-C++:2008"})"));
    ASSERT_EQ(models["models"].size(), 2u);
    EXPECT_EQ(models["models"][1]["model"], "MISRA-C:2004");
    EXPECT_EQ(models["models"][1]["levels"][2], json::parse(R"({"level": 3, "name": "Informational",
        "description": "Document only"})"));
}
