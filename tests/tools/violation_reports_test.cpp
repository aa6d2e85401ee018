// glh violations: each output format read back (CSV parsed, JSON against
// its documented shape, SARIF against the SARIF 2.1.0 schema and the rules
// of GitHub code scanning, GitLab's code-quality fields, Markdown cut at its
// limit), fingerprints that survive inserted lines, and the filters.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "tool_run.h"

using namespace glh::test;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Module 1 is src/a.c and module 2 is src/b.cpp, as the CSV test's file column and the
// --file-module filter show. The procedures and violations below refer to files by these module
// numbers.
const std::vector<FileSpec> kFiles = {{"src/a.c", 1, 2}, {"src/b.cpp", 2, 6}};

// Rule texts with the characters each format must escape.
const std::vector<RuleSpec> kCRules = {
    {12, 'S', " Loop body, \"braced\"\nalways", 1, "\"MISRA-C:2004:M:14.8\";", "Brace the body."},
    {7, 'S', " Unused value | <b>*x*</b>", 3},
};
// 41 C has default level 4. It is reported as Checking, which --sarif-level checking=warning turns
// into a SARIF warning. Its model entry is the one the filter tests read as Optional under
// --model.
const std::vector<RuleSpec> kCppRules = {{41, 'C', " Class has no destructor.", 4, "\"MISRA-C:2004:O:1\";"}};

// Set "reports": src/a.c with procedures main (two 12 S, one 7 S) and
// helper (12 S in inc/config.h), src/b.cpp with Shape::area (41 C). Every
// line is `shift` further down than in the first version.
json reports_analysis(int shift = 0) {
    // Each violation line is an offset from l. With shift 0 the five lines are 10, 14, 16, 30 and
    // 13; with shift 7 they are 17, 21, 23, 37 and 20, as the fingerprint test expects. The fifth
    // number of each violation is its location (100…120).
    const int l = 10 + shift;
    // Output order follows this list: main's three violations, then helper's, then Shape::area's.
    // So index 3 is always the helper violation reported in inc/config.h, and index 4 is the C++
    // one.
    return glh_description(
        {repository("glt", {file_information_library("reports", kFiles)}),
         repository("glc", {set_files_library("reports", kFiles)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules),
                            penalty_library("$$VANT_CPP_PENALTIES$$", kCppRules),
                            {{"name", "$$VANT_C_MODELS$$"}, {"entries", {{{"fields", {{"3", 80}}}, {"value", "MISRA-C:2004"}}}}},
                            results_library("reports",
                                            {{"main", 1, 1, {{1, 12, 'S', l, 100}, {1, 12, 'S', l + 4, 104}, {1, 7, 'S', l + 6, 106}}},
                                             {"helper", 1, 2, {{1, 12, 'S', l + 20, 120, 1}}},
                                             {"Shape::area", 2, 1, {{2, 41, 'C', l + 3, 103, 0, 6}}}},
                                            {{1, 1, "inc/config.h"}})})});
}

// The shift is part of the fixture name ("reports0", "reports7"), so the before and after fixtures
// of the fingerprint test do not overwrite each other.
std::string reports_file(int shift = 0) { return write_glh_fixture(reports_analysis(shift), "reports" + std::to_string(shift)); }

// Runs the tool with -o into the test's directory and gives what it wrote.
std::string export_to_file(const std::vector<std::string>& arguments, const std::string& name) {
    // The output lands in the test's directory, beside where a fixture called `name` would be
    // written. A later call with the same name overwrites the file.
    const std::string out = (fs::path(glh_fixture_path(name)).parent_path() / name).string();
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"-o", out});
    const ToolRun run = run_tool(all);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // With -o everything goes to the file, so the standard output and the standard error stream
    // must both stay empty. Joining them checks both at once.
    EXPECT_EQ(run.out + run.err, "");
    return out;
}

json export_json(const std::vector<std::string>& arguments, const std::string& name) {
    return json::parse(read_file(export_to_file(arguments, name)));
}

// Runs the helper program with the same quoting as run_tool. "csv FILE" prints the parsed rows as
// JSON objects keyed by column name. "schema SCHEMA FILE" prints "valid" when FILE validates.
ToolRun check_report(const std::vector<std::string>& arguments) {
    std::string command = shell_quoted(GLH_CHECK_REPORT);
    for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
    return run_command(command);
}

// Turns each violation into "rule@line", for example "12 S@10". The filter expectations therefore
// check both which violations are kept and their order.
std::vector<std::string> rules_of(const json& violations) {
    std::vector<std::string> rules;
    for (const json& v : violations) rules.push_back(v["rule"].get<std::string>() + "@" + std::to_string(v["line"].get<int>()));
    return rules;
}

}  // namespace

TEST(GlhViolationsCsv, ParsesBackToOneRecordPerViolation) {
    const std::string csv = export_to_file({"violations", reports_file(), "--format", "csv", "--model", "MISRA-C:2004"},
                                           "v.csv");
    const ToolRun parsed = check_report({"csv", csv});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
    const json rows = json::parse(parsed.out);
    // Five records even though the first rule text holds a newline and quotes, so those cells are
    // quoted in the CSV and read back as one field.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].size(), 21u);  // every column named in the header
    EXPECT_EQ(rows[0]["guideline"], "14.8");
    EXPECT_EQ(rows[0]["rule_text"], "Loop body, \"braced\"\nalways");
    EXPECT_EQ(rows[0]["extra_text"], "Brace the body.");
    EXPECT_EQ(rows[0]["file"], "src/a.c");
    EXPECT_EQ(rows[0]["line"], "10");
    EXPECT_EQ(rows[0]["procedure"], "main");
    EXPECT_EQ(rows[0]["level_name"], "Mandatory");
    EXPECT_EQ(rows[0]["model"], "MISRA-C:2004");
    // 12 S has an entry for MISRA-C:2004, so it is in the model, with guideline 14.8 and level
    // name Mandatory. 7 S has no entry and comes back "false" below.
    EXPECT_EQ(rows[0]["in_model"], "true");
    EXPECT_EQ(rows[2]["rule_text"], "Unused value | <b>*x*</b>");
    EXPECT_EQ(rows[2]["in_model"], "false");
    // helper's violation carries an include-file index, so its row names inc/config.h as well as
    // src/a.c.
    EXPECT_EQ(rows[3]["include_file"], "inc/config.h");
    EXPECT_EQ(rows[4]["language"], "C++");
    // The rule id is the language prefix, then the rule number, then the letter without the space:
    // 41 C becomes cpp/41C.
    EXPECT_EQ(rows[4]["rule_id"], "cpp/41C");
}

// Cells a spreadsheet would run as a formula (OWASP: a leading =, +, -,
// @, tab or carriage return) get a leading quote when their text comes from
// the file; numbers the tool writes (a negative location) stay as they are.
// --csv-raw writes every cell as it is.
TEST(GlhViolationsCsv, CellsASpreadsheetWouldRunStartWithAQuote) {
    // The file, set and procedure names begin with @, - and = or +, so text read from the fixture
    // reaches every column that gets checked.
    const std::vector<FileSpec> files = {{"@src/a.c", 1, 2}};
    // " Plain -text" loses its leading space and then starts with P, so it is not quoted; its dash
    // is not leading. The extra text "-x" does start with a dash, so it is quoted.
    const std::vector<RuleSpec> rules = {{1, 'S', " =1+1"}, {2, 'S', " \tTab"}, {3, 'S', " \rCR", 1, std::nullopt, "-x"},
                                         {4, 'S', " Plain -text"}};
    const std::string glh = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("-set", files)}), repository("glc", {set_files_library("-set", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", rules),
                            results_library("-set", {{"=main", 1, 1, {{1, 1, 'S', 1, 1}, {1, 2, 'S', 2, 2}, {1, 3, 'S', 3, 3}}},
                                                     {"+helper", 1, 2, {{1, 4, 'S', 4, -5}}}})})}));
    // Exports with the extra options, parses the CSV back and keeps six columns per row: set,
    // file, procedure, location, rule text and extra text.
    const auto cells = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"violations", glh, "--format", "csv"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun parsed = check_report({"csv", export_to_file(arguments, "cells.csv")});
        EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
        std::vector<std::vector<std::string>> rows;
        for (const json& row : json::parse(parsed.out)) {
            rows.push_back({row["set"], row["file"], row["procedure"], row["location"], row["rule_text"], row["extra_text"]});
        }
        return rows;
    };
    // The location -5 stays unquoted because the tool writes it as a number. Every text cell that
    // starts with =, +, -, @, tab or CR gains the quote.
    EXPECT_EQ(cells({}), (std::vector<std::vector<std::string>>{{"'-set", "'@src/a.c", "'=main", "1", "'=1+1", ""},
                                                                 {"'-set", "'@src/a.c", "'=main", "2", "'\tTab", ""},
                                                                 {"'-set", "'@src/a.c", "'=main", "3", "'\rCR", "'-x"},
                                                                 {"'-set", "'@src/a.c", "'+helper", "-5", "Plain -text", ""}}));
    EXPECT_EQ(cells({"--csv-raw"}), (std::vector<std::vector<std::string>>{{"-set", "@src/a.c", "=main", "1", "=1+1", ""},
                                                                            {"-set", "@src/a.c", "=main", "2", "\tTab", ""},
                                                                            {"-set", "@src/a.c", "=main", "3", "\rCR", "-x"},
                                                                            {"-set", "@src/a.c", "+helper", "-5", "Plain -text", ""}}));
}

TEST(GlhViolationsJson, HasTheDocumentedShape) {
    const json document = export_json({"violations", reports_file(), "--format", "json"}, "v.json");
    EXPECT_EQ(document["schema"], "glh-violations");
    EXPECT_EQ(document["schema_version"], 1);
    EXPECT_EQ(document["set"], "reports");
    // No --model was given, so the model is null, and so are the model-dependent fields checked
    // below.
    EXPECT_EQ(document["model"], nullptr);
    EXPECT_EQ(document["count"], 5);
    ASSERT_EQ(document["violations"].size(), 5u);
    const std::map<std::string, json::value_t> fields = {
        {"set", json::value_t::string},          {"file", json::value_t::string},
        {"location", json::value_t::string},     {"module", json::value_t::number_unsigned},
        {"procedure_number", json::value_t::number_unsigned}, {"language", json::value_t::string},
        {"language_code", json::value_t::number_unsigned},   {"rule", json::value_t::string},
        {"rule_id", json::value_t::string},      {"rule_text", json::value_t::string},
        {"extra_text", json::value_t::string},   {"default_level", json::value_t::number_unsigned},
        {"level", json::value_t::number_unsigned}, {"level_name", json::value_t::string},
        {"line", json::value_t::number_unsigned}, {"procedure", json::value_t::string}};
    // The 16 typed fields plus the 5 named in the comment come to 21, the same count as the CSV
    // header's columns.
    for (const json& v : document["violations"]) {
        // and include_file, in_model, guideline, baseline_state, deviation
        EXPECT_EQ(v.size(), fields.size() + 5) << v;
        for (const auto& [name, type] : fields) EXPECT_EQ(v[name].type(), type) << name << " in " << v;
        EXPECT_TRUE(v["include_file"].is_null() || v["include_file"].is_string());
        for (const char* name : {"in_model", "guideline", "baseline_state", "deviation"}) {
            EXPECT_TRUE(v[name].is_null()) << name;  // without a model, baseline or deviations
        }
    }
    EXPECT_EQ(document["violations"][3]["include_file"], "inc/config.h");
    EXPECT_EQ(document["violations"][3]["procedure"], "helper");
}

TEST(GlhViolationsSarif, ValidatesAndKeepsGitHubsRules) {
    const std::string path = export_to_file(
        {"violations", reports_file(), "--format", "sarif", "--model", "MISRA-C:2004", "--sarif-level", "checking=warning"},
        "v.sarif");
    // The file is first validated by the helper against the SARIF schema. The checks that follow
    // cover what the schema leaves open.
    const ToolRun valid = check_report({"schema", GLH_SARIF_SCHEMA, path});
    EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out, "valid\n");

    const json sarif = json::parse(read_file(path));
    EXPECT_EQ(sarif["version"], "2.1.0");
    ASSERT_EQ(sarif["runs"].size(), 1u);
    const json& run = sarif["runs"][0];
    const json& driver = run["tool"]["driver"];
    EXPECT_EQ(driver["name"], "glh");
    EXPECT_TRUE(driver["version"].is_string());
    std::set<std::string> ids;
    for (const json& rule : driver["rules"]) {
        // insert reports false for an id seen before, which catches a rule written twice.
        EXPECT_TRUE(ids.insert(rule["id"].get<std::string>()).second) << "repeated id " << rule["id"];
        for (const char* text : {"shortDescription", "fullDescription", "help"}) {
            EXPECT_FALSE(rule[text]["text"].get<std::string>().empty()) << text;
        }
        EXPECT_TRUE(rule["properties"]["models"].is_array());
    }
    // Three rules from two catalogues: 12 S and 7 S from the C penalties, 41 C from the C++
    // penalties.
    EXPECT_EQ(ids, (std::set<std::string>{"c/12S", "c/7S", "cpp/41C"}));

    const json& results = run["results"];
    ASSERT_EQ(results.size(), 5u);
    std::vector<std::string> levels;
    for (const json& result : results) {
        // Each result must point to its rule by index. The index has to be in range and name the
        // same id as ruleId.
        const std::size_t index = result["ruleIndex"];
        ASSERT_LT(index, driver["rules"].size());
        EXPECT_EQ(result["ruleId"], driver["rules"][index]["id"]);
        EXPECT_FALSE(result["message"]["text"].get<std::string>().empty());
        const json& location = result["locations"][0]["physicalLocation"];
        EXPECT_EQ(location["artifactLocation"]["uriBaseId"], "%SRCROOT%");
        // The uri is relative to %SRCROOT%, so it never starts with a slash.
        EXPECT_NE(location["artifactLocation"]["uri"].get<std::string>()[0], '/');
        EXPECT_GT(location["region"]["startLine"].get<int>(), 0);
        // The fingerprint is checked only for its length of 32 characters; its content is compared
        // in the fingerprint test.
        EXPECT_EQ(result["partialFingerprints"]["glhViolation/v1"].get<std::string>().size(), 32u);
        levels.push_back(result["level"]);
    }
    // Mandatory error, Informational note, Checking configured as warning.
    EXPECT_EQ(levels, (std::vector<std::string>{"error", "error", "note", "error", "warning"}));
    EXPECT_EQ(results[3]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "inc/config.h");
    EXPECT_EQ(results[3]["locations"][0]["logicalLocations"][0]["name"], "helper");
    // rules[0] is c/12S, the only rule with a model entry, so its models list holds MISRA-C:2004
    // with level Mandatory.
    EXPECT_EQ(driver["rules"][0]["properties"]["models"],
              json::parse(R"([{"model": "MISRA-C:2004", "level": "Mandatory"}])"));
}

// A rule listed twice in a catalogue is one rule object (the schema wants
// the rules unique), and every result's ruleIndex still names its rule.
TEST(GlhViolationsSarif, ARuleListedTwiceIsWrittenOnce) {
    const std::vector<FileSpec> files = {{"src/a.c", 1, 2}};
    const std::vector<RuleSpec> rules = {{12, 'S', " Brace the body."}, {12, 'S', " Brace the body."}, {7, 'S', " Unused."}};
    const std::string glh = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", rules),
                            results_library("s", {{"f", 1, 1, {{1, 12, 'S', 3, 3}, {1, 7, 'S', 4, 4}}}})})}));
    const std::string path = export_to_file({"violations", glh, "--format", "sarif"}, "twice.sarif");
    const ToolRun valid = check_report({"schema", GLH_SARIF_SCHEMA, path});
    EXPECT_EQ(valid.out, "valid\n") << valid.err;
    const json run = json::parse(read_file(path))["runs"][0];
    std::vector<std::string> ids;
    for (const json& rule : run["tool"]["driver"]["rules"]) ids.push_back(rule["id"]);
    // The catalogue lists 12 S twice but the rules array holds it once. 7 S therefore sits at
    // index 1, not 2.
    EXPECT_EQ(ids, (std::vector<std::string>{"c/12S", "c/7S"}));
    ASSERT_EQ(run["results"].size(), 2u);
    // at() throws on an index past the rules, so a result still pointing at the dropped duplicate
    // would fail instead of reading past the array.
    for (const json& result : run["results"]) EXPECT_EQ(ids.at(result["ruleIndex"].get<std::size_t>()), result["ruleId"]);
}

TEST(GlhViolationsSarif, PathsAreRelativeToTheSourceRoot) {
    // Five modules, numbered 1 to 5. The first sits under the root and has a space in its name.
    // The others lie outside the root as an absolute path, leave it through "..", or only pass
    // through a parent.
    const std::vector<FileSpec> files = {{"/work/project/src/a b.c", 1, 2}, {"/elsewhere/c.c", 2, 2},
                                         {"../up/d.c", 3, 2}, {"src/../../e.c", 4, 2}, {"src/../f.c", 5, 2}};
    std::vector<ProcedureSpec> procedures;
    for (const FileSpec& file : files) {
        procedures.push_back({"f" + std::to_string(file.module_number), file.module_number, 1, {{file.module_number, 12, 'S', 3, 3}}});
    }
    const std::string glh = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules), results_library("s", procedures)})}));
    const std::string path =
        export_to_file({"violations", glh, "--format", "sarif", "--source-root", "/work/project/"}, "root.sarif");
    EXPECT_EQ(check_report({"schema", GLH_SARIF_SCHEMA, path}).out, "valid\n");
    const json run = json::parse(read_file(path))["runs"][0];
    // The root given with a trailing slash becomes a file URI that keeps the slash.
    EXPECT_EQ(run["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file:///work/project/");
    const json& inside = run["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"];
    // The root prefix is stripped, and the space is percent-encoded as %20.
    EXPECT_EQ(inside, json::parse(R"({"uri": "src/a%20b.c", "uriBaseId": "%SRCROOT%"})"));
    // Outside the root: an absolute file URI without a base.
    const auto artifact = [&](std::size_t i) { return run["results"][i]["locations"][0]["physicalLocation"]["artifactLocation"]; };
    EXPECT_EQ(artifact(1), json::parse(R"({"uri": "file:///elsewhere/c.c"})"));
    // A relative path that leaves the root is written as it is, without
    // the root as its base; one that only passes through a parent keeps it.
    EXPECT_EQ(artifact(2), json::parse(R"({"uri": "../up/d.c"})"));
    EXPECT_EQ(artifact(3), json::parse(R"({"uri": "src/../../e.c"})"));
    EXPECT_EQ(artifact(4), json::parse(R"({"uri": "src/../f.c", "uriBaseId": "%SRCROOT%"})"));
}

TEST(GlhViolationsCodeQuality, HasTheFieldsGitLabReads) {
    const json issues = export_json({"violations", reports_file(), "--format", "codequality"}, "cq.json");
    ASSERT_TRUE(issues.is_array());
    ASSERT_EQ(issues.size(), 5u);
    std::set<std::string> fingerprints;
    const std::set<std::string> severities = {"info", "minor", "major", "critical", "blocker"};
    for (const json& issue : issues) {
        EXPECT_FALSE(issue["description"].get<std::string>().empty());
        EXPECT_FALSE(issue["check_name"].get<std::string>().empty());
        // GitLab accepts only these five severities, so any other value fails here.
        EXPECT_TRUE(severities.count(issue["severity"].get<std::string>())) << issue;
        // Fingerprints must differ between issues. Two violations of rule 12 S in the same
        // procedure still get different ones.
        EXPECT_TRUE(fingerprints.insert(issue["fingerprint"].get<std::string>()).second) << "repeated " << issue;
        EXPECT_TRUE(issue["location"]["path"].is_string());
        EXPECT_GT(issue["location"]["lines"]["begin"].get<int>(), 0);
    }
    EXPECT_EQ(issues[0]["check_name"], "c/12S");
    // 12 S is Mandatory by default, and Mandatory maps to critical in this format.
    EXPECT_EQ(issues[0]["severity"], "critical");
    EXPECT_EQ(issues[3]["location"], json::parse(R"({"path": "inc/config.h", "lines": {"begin": 30}})"));
}

// Lines inserted above the violations move them all down; their
// fingerprints stay, in SARIF and code quality alike, and stay unique.
TEST(GlhViolationsFingerprints, SurviveLinesInsertedAbove) {
    // Gathers the five SARIF fingerprints followed by the five code-quality fingerprints, ten
    // strings in all, plus the SARIF start lines.
    const auto fingerprints = [](const std::string& glh, const std::string& name) {
        const json sarif = export_json({"violations", glh, "--format", "sarif"}, name + ".sarif");
        const json issues = export_json({"violations", glh, "--format", "codequality"}, name + ".json");
        std::vector<std::string> prints;
        std::vector<int> lines;
        for (const json& result : sarif["runs"][0]["results"]) {
            prints.push_back(result["partialFingerprints"]["glhViolation/v1"]);
            lines.push_back(result["locations"][0]["physicalLocation"]["region"]["startLine"]);
        }
        for (const json& issue : issues) prints.push_back(issue["fingerprint"]);
        return std::make_pair(prints, lines);
    };
    const auto before = fingerprints(reports_file(0), "before");
    const auto after = fingerprints(reports_file(7), "after");
    // All ten fingerprints match even though every line moved down by 7. The line checks below
    // prove that the lines did move.
    EXPECT_EQ(before.first, after.first);
    EXPECT_EQ(before.second, (std::vector<int>{10, 14, 16, 30, 13}));
    EXPECT_EQ(after.second, (std::vector<int>{17, 21, 23, 37, 20}));
    // Only the first five, the SARIF ones, are checked for uniqueness; the code-quality ones were
    // checked in the code-quality test.
    EXPECT_EQ(std::set<std::string>(before.first.begin(), before.first.begin() + 5).size(), 5u);
}

TEST(GlhViolationsMarkdown, IsCutWithANotePastItsLimit) {
    std::vector<ViolationSpec> many;
    for (int i = 0; i < 200; ++i) many.push_back({1, 12, 'S', i + 1, i + 1});
    const std::vector<FileSpec> files = {{"src/a.c", 1, 2}};
    const std::string glh = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("s", files)}), repository("glc", {set_files_library("s", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kCRules), results_library("s", {{"f", 1, 1, many}})})}));
    const std::string whole = read_file(export_to_file({"violations", glh, "--format", "markdown"}, "whole.md"));
    // The summary row counts all 200 Mandatory violations. Without a limit no note is written.
    EXPECT_NE(whole.find("| Mandatory | 200 |"), std::string::npos);
    EXPECT_EQ(whole.find("not shown"), std::string::npos);
    // Texts are escaped for table cells.
    EXPECT_NE(whole.find("Loop body, \"braced\" always"), std::string::npos);

    const std::string cut =
        read_file(export_to_file({"violations", glh, "--format", "markdown", "--markdown-limit", "4096"}, "cut.md"));
    // With a limit of 4096 bytes the file stays within it, yet the summary still counts all 200.
    // The rows that did not fit are reported by the note.
    EXPECT_LE(cut.size(), 4096u);
    EXPECT_NE(cut.find("| Mandatory | 200 |"), std::string::npos);
    EXPECT_NE(cut.find("more violations not shown"), std::string::npos);
}

TEST(GlhViolationsText, GroupsByFileWithoutColourOffATerminal) {
    const ToolRun run = run_tool({"violations", reports_file()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // run_command sends the standard output to a file, not a terminal, so no escape byte (colour
    // code) may appear.
    EXPECT_EQ(run.out.find('\033'), std::string::npos);
    const auto a = run.out.find("src/a.c\n");
    const auto b = run.out.find("src/b.cpp\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // Violations are grouped by file in module order: src/a.c comes before src/b.cpp.
    EXPECT_LT(a, b);
    EXPECT_NE(run.out.find("in inc/config.h"), std::string::npos);
    EXPECT_NE(run.out.find("5 violations\n"), std::string::npos);
}

// One filter run: its name, the options added to the JSON export, and the "rule@line" list
// expected back.
struct FilterCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> expected;  // rule@line
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Every case writes filtered.json again, so each run reads back only its own output.
class GlhViolationsFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(GlhViolationsFilter, KeepsOnlyTheSelectedViolations) {
    std::vector<std::string> arguments = {"violations", reports_file(), "--format", "json"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    EXPECT_EQ(rules_of(export_json(arguments, "filtered.json")["violations"]), GetParam().expected);
}

// Rule matching ignores the letter's case ("12 s"). Repeated --rule options combine, and results
// keep output order, so 7 S@16 comes before 41 C@13. "1:2" picks module 1's procedure 2, helper.
// Informational drops only 41 C, whose level is Checking. With the model, 7 S keeps level 3 and
// fails level 2, while 41 C, now Optional, passes.
INSTANTIATE_TEST_SUITE_P(
    Filters, GlhViolationsFilter,
    ::testing::Values(
        FilterCase{"None", {}, {"12 S@10", "12 S@14", "7 S@16", "12 S@30", "41 C@13"}},
        FilterCase{"Rule", {"--rule", "12 s"}, {"12 S@10", "12 S@14", "12 S@30"}},
        FilterCase{"TwoRules", {"--rule", "7 S", "--rule", "41 C"}, {"7 S@16", "41 C@13"}},
        FilterCase{"FileModule", {"--file-module", "2"}, {"41 C@13"}},
        FilterCase{"Procedure", {"--procedure", "1:2"}, {"12 S@30"}},
        FilterCase{"MinLevel", {"--min-level", "informational"}, {"12 S@10", "12 S@14", "7 S@16", "12 S@30"}},
        // In the model, 41 C is Optional; 7 S keeps its default level.
        FilterCase{"MinLevelInModel", {"--model", "misra-c:2004", "--min-level", "2"},
                   {"12 S@10", "12 S@14", "12 S@30", "41 C@13"}},
        FilterCase{"InModelOnly", {"--model", "MISRA-C:2004", "--in-model-only", "--rule", "7 S", "--rule", "41 C"},
                   {"41 C@13"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The example's static information: the class Shape in namespace
// geo::shapes of src/shape.cpp holds both of that file's violations.
TEST(GlhViolationsFilter, ClassesAndNamespacesOfTheExample) {
    // The demo fixture carries classes and namespaces, which the reports fixture does not have.
    const std::string demo = write_glh_fixture(demo_analysis(), "demo");
    const auto rules = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"violations", demo, "--format", "json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return rules_of(export_json(arguments, "scoped.json")["violations"]);
    };
    EXPECT_EQ(rules({"--class", "geo::shapes::Shape"}), (std::vector<std::string>{"41 C@20", "12 S@25"}));
    EXPECT_EQ(rules({"--namespace", "geo", "--rule", "12 S"}), (std::vector<std::string>{"12 S@25"}));
    EXPECT_EQ(rules({"--namespace", "geo::shapes", "--each-file"}), (std::vector<std::string>{"41 C@20", "12 S@25"}));
}
