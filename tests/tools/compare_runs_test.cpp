// Gating on what is new: guideline numbers, glh diff between two runs, the
// baseline file and --baseline, and deviations with their justification;
// damaged baseline and deviations files end the run with one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "tool_run.h"

using namespace glh::test;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Two files of set "run": src/a.c as module 1 and src/b.c as module 2, both with language code 2.
const std::vector<FileSpec> kFiles = {{"src/a.c", 1, 2}, {"src/b.c", 2, 2}};
// 12 S is "M" with guideline 14.8, plus a second model text for another model. 7 S is "O" with
// guideline 12.1 after its "vals 1 2" part. 5 S has a level letter but no guideline.
const std::vector<RuleSpec> kRules = {
    {12, 'S', " Loop body not braced.", 1, "\"MISRA-C:2004:M:14.8\";\"OTHER:O:tbend x:3.1\";"},
    {7, 'S', " Unused value.", 2, "\"MISRA-C:2004:O:vals 1 2:12.1\";"},
    {5, 'S', " Goto used.", 1, "\"MISRA-C:2004:M\";"},
};

// Set "run" of src/a.c (main, helper) and src/b.c (util), the violations
// of each procedure as given.
std::string run_file(const std::string& name, const std::vector<ViolationSpec>& main_violations,
                     const std::vector<ViolationSpec>& helper_violations = {{1, 7, 'S', 40, 40}},
                     const std::vector<ViolationSpec>& util_violations = {{2, 12, 'S', 8, 8}}) {
    // Each fixture holds file information, the set's file list and, in the GLQ repository, the C
    // catalogue, a model library naming MISRA-C:2004 and the results. main and helper are
    // procedures 1 and 2 of module 1; util is procedure 1 of module 2.
    return write_glh_fixture(
        glh_description({repository("glt", {file_information_library("run", kFiles)}),
                         repository("glc", {set_files_library("run", kFiles)}),
                         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", kRules),
                                            {{"name", "$$VANT_C_MODELS$$"},
                                             {"entries", {{{"fields", {{"3", 80}}}, {"value", "MISRA-C:2004"}}}}},
                                            results_library("run", {{"main", 1, 1, main_violations},
                                                                    {"helper", 1, 2, helper_violations},
                                                                    {"util", 2, 1, util_violations}})})}),
        name);
}

std::string old_run() { return run_file("old", {{1, 12, 'S', 10, 10}, {1, 12, 'S', 14, 14}, {1, 5, 'S', 20, 20}}); }

// Borrows the test's fixture directory from glh_fixture_path, which also deletes "<name>.glh"
// there. The returned path is the plain name, without ".glh".
std::string test_path(const std::string& name) { return (fs::path(glh_fixture_path(name)).parent_path() / name).string(); }

std::string write_text(const std::string& name, const std::string& text) {
    const std::string path = test_path(name);
    // Binary mode writes the string byte for byte, including embedded NULs.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

json json_of(const ToolRun& run) {
    // Codes up to 2 are accepted because a failed gate (code 2) still writes its report. Anything
    // higher shows the tool's stderr before the parse.
    EXPECT_LE(run.exit_code, 2) << run.err;
    return json::parse(run.out);
}

// (rule, line, state) of each violation of a JSON report, in order.
std::vector<std::string> states(const json& report) {
    std::vector<std::string> rows;
    // A row reads like "12 S@14:unchanged"; a violation without a baseline state shows "-".
    for (const json& v : report["violations"]) {
        rows.push_back(v["rule"].get<std::string>() + "@" + std::to_string(v["line"].get<int>()) + ":" +
                       (v["baseline_state"].is_null() ? "-" : v["baseline_state"].get<std::string>()));
    }
    return rows;
}

ToolRun check_report(const std::vector<std::string>& arguments) {
    // Each part is quoted separately because run_command takes one command line; a path with
    // spaces stays one argument.
    std::string command = shell_quoted(GLH_CHECK_REPORT);
    for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
    return run_command(command);
}

const char* kDeviations = R"(version = 1

[[deviation]]
id = "DEV-1"
rule = "c/12S"
paths = ["src/*.c"]
procedure = "main"
justification = "Macro-generated loops; reviewed."
approved_by = "A. Reviewer"
approved_on = 2026-11-02
expires = 2999-12-31
)";

}  // namespace

// The part of a model text after the level letter is the guideline:
// "vals" and "tbend" parts are passed over; an entry without one has none.
TEST(GlhGuidelines, ShownInEveryFormatWithAModel) {
    const std::string glh = old_run();
    // With the model, 12 S gets 14.8 and 7 S gets 12.1 from their model texts, while 5 S, whose
    // text ends at its level letter, gets null.
    const json report = json_of(run_tool({"violations", glh, "--model", "MISRA-C:2004", "--format", "json"}));
    std::map<std::string, json> by_rule;
    // Keyed by rule text, so each of the three 12 S violations overwrites the last; all carry the
    // same guideline.
    for (const json& v : report["violations"]) by_rule[v["rule"]] = v["guideline"];
    EXPECT_EQ(by_rule["12 S"], "14.8");
    EXPECT_EQ(by_rule["7 S"], "12.1");
    EXPECT_TRUE(by_rule["5 S"].is_null());

    const json without = json_of(run_tool({"violations", glh, "--format", "json"}));
    EXPECT_TRUE(without["violations"][0]["guideline"].is_null());

    const ToolRun text = run_tool({"violations", glh, "--model", "MISRA-C:2004"});
    EXPECT_NE(text.out.find("(MISRA-C:2004 14.8)"), std::string::npos) << text.out;
    const ToolRun csv = run_tool({"violations", glh, "--model", "MISRA-C:2004", "--format", "csv"});
    EXPECT_NE(csv.out.find(",guideline,baseline_state,deviation\r\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",true,14.8,,\r\n"), std::string::npos) << csv.out;

    const json sarif = json_of(run_tool({"violations", glh, "--model", "MISRA-C:2004", "--format", "sarif"}));
    const json& rules = sarif["runs"][0]["tool"]["driver"]["rules"];
    EXPECT_EQ(rules[0]["name"], "MISRA-C:2004 14.8");
    EXPECT_EQ(rules[0]["properties"]["guideline"], "14.8");
    EXPECT_EQ(rules[2]["name"], "GotoUsed");  // no guideline: the text as a name
    EXPECT_EQ(sarif["runs"][0]["results"][0]["properties"]["guideline"], "14.8");

    const json quality = json_of(run_tool({"violations", glh, "--model", "MISRA-C:2004", "--format", "codequality"}));
    EXPECT_EQ(quality[0]["description"], "12 S (MISRA-C:2004 14.8): Loop body not braced. (in main)");

    // No --model here, yet the listing shows the guideline from the catalogue's model text.
    const json rules_listing = json_of(run_tool({"rules", glh, "--format", "json"}));
    EXPECT_EQ(rules_listing["languages"][0]["rules"][0]["models"][0]["guideline"], "14.8");

    const json summary = json_of(run_tool({"summary", glh, "--model", "MISRA-C:2004", "--guidelines", "--format", "json"}));
    // Only 12.1 and 14.8 appear, since 5 S has no guideline. 12.1 sorts first, and 14.8 counts all
    // three 12 S violations (main 10 and 14, util 8).
    ASSERT_EQ(summary["guidelines"].size(), 2u);
    EXPECT_EQ(summary["guidelines"][0]["guideline"], "MISRA-C:2004 12.1");  // natural order
    EXPECT_EQ(summary["guidelines"][1]["guideline"], "MISRA-C:2004 14.8");
    EXPECT_EQ(summary["guidelines"][1]["violations"], 3);
    EXPECT_EQ(summary["guidelines"][1]["status"], "violations");
}

// Lines inserted above every violation: nothing new, nothing fixed.
TEST(GlhDiff, LinesInsertedAboveChangeNothing) {
    // Every line sits five lower than in old_run (10→15, 14→19, 20→25, 40→45, 8→13), so matching
    // must not depend on the line number.
    const std::string shifted = run_file("shifted", {{1, 12, 'S', 15, 15}, {1, 12, 'S', 19, 19}, {1, 5, 'S', 25, 25}},
                                         {{1, 7, 'S', 45, 45}}, {{2, 12, 'S', 13, 13}});
    // Gating at "checking" with exit 0 means no violation was counted as new.
    const ToolRun run = run_tool({"diff", old_run(), shifted, "--format", "json", "--fail-on-new", "checking"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(states(json_of(run)), (std::vector<std::string>{"12 S@15:unchanged", "12 S@19:unchanged",
                                                              "5 S@25:unchanged", "7 S@45:unchanged",
                                                              "12 S@13:unchanged"}));
}

// One violation added and one removed; of two identical violations in one
// procedure, one removed is one fixed (matched one to one, in order).
TEST(GlhDiff, AddedRemovedAndIdenticalViolations) {
    const std::string changed = run_file("changed", {{1, 12, 'S', 14, 14}, {1, 5, 'S', 20, 20}},
                                         {{1, 7, 'S', 40, 40}, {1, 7, 'S', 44, 44}}, {});
    const ToolRun run = run_tool({"diff", old_run(), changed, "--format", "json"});
    EXPECT_EQ(states(json_of(run)),
              (std::vector<std::string>{"12 S@14:unchanged", "5 S@20:unchanged", "7 S@40:unchanged", "7 S@44:new",
                                        "12 S@14:absent", "12 S@8:absent"}));

    // The gate: a new Optional violation fails at Optional, not at Mandatory.
    EXPECT_EQ(run_tool({"diff", old_run(), changed, "--fail-on-new", "mandatory"}).exit_code, 0);
    // The one new violation, 7 S, is Optional, so the mandatory gate passes and the optional one
    // fails with exit code 2.
    const ToolRun gated = run_tool({"diff", old_run(), changed, "--fail-on-new", "optional"});
    EXPECT_EQ(gated.exit_code, 2);
    EXPECT_EQ(gated.err, "glh: gate --fail-on-new Optional: 1 new violation at Optional or above\n");

    const ToolRun markdown = run_tool({"diff", old_run(), changed, "--format", "markdown"});
    // Per level the columns are new, absent and unchanged. Mandatory is 0 new, 2 absent (12 S at
    // 14 and 8) and 2 unchanged (12 S at 14, 5 S at 20); Optional is 1 new (7 S at 44), 0 absent
    // and 1 unchanged.
    EXPECT_NE(markdown.out.find("| Mandatory | 0 | 2 | 2 |"), std::string::npos) << markdown.out;
    EXPECT_NE(markdown.out.find("| Optional | 1 | 0 | 1 |"), std::string::npos) << markdown.out;
    EXPECT_NE(markdown.out.find("| src/a.c | 44 | 7 S | Optional | helper |"), std::string::npos) << markdown.out;
}

TEST(GlhDiff, SarifMarksBaselineStatesAndValidates) {
    // util keeps its default 12 S at 8 this time, so only main's 12 S at 10 and 5 S at 20
    // disappear, while helper gains a 7 S at 44.
    const std::string changed = run_file("changed", {{1, 12, 'S', 14, 14}}, {{1, 7, 'S', 40, 40}, {1, 7, 'S', 44, 44}});
    const std::string path = test_path("diff.sarif");
    const ToolRun run = run_tool({"diff", old_run(), changed, "--format", "sarif", "--deviations",
                                  write_text("d.toml", kDeviations), "-o", path});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The separate check_report tool validates the file against the SARIF schema and prints
    // "valid" on success.
    const ToolRun valid = check_report({"schema", GLH_SARIF_SCHEMA, path});
    EXPECT_EQ(valid.out, "valid\n") << valid.err;
    const json results = json::parse(read_file(path))["runs"][0]["results"];
    std::vector<std::string> seen;
    for (const json& r : results) seen.push_back(r["ruleId"].get<std::string>() + ":" + r["baselineState"].get<std::string>());
    // results[0] is main's 12 S in src/a.c, inside both the deviation's paths and procedure, so it
    // carries an external suppression with the deviation's justification.
    EXPECT_EQ(seen, (std::vector<std::string>{"c/12S:unchanged", "c/7S:unchanged", "c/7S:new", "c/12S:unchanged",
                                              "c/12S:absent", "c/5S:absent"}));
    EXPECT_EQ(results[0]["suppressions"][0]["kind"], "external");
    EXPECT_EQ(results[0]["suppressions"][0]["justification"], "Macro-generated loops; reviewed.");
    EXPECT_FALSE(results[3].contains("suppressions"));  // util is not main
}

// A rerun on unchanged results gives the same bytes; with the baseline the
// gate counts only new violations.
TEST(GlhBaseline, SameBytesAndGatesOnlyOnNew) {
    const std::string glh = old_run();
    const std::string first = test_path("first.json");
    const std::string second = test_path("second.json");
    ASSERT_EQ(run_tool({"baseline", glh, "-o", first}).exit_code, 0);
    ASSERT_EQ(run_tool({"baseline", glh, "-o", second}).exit_code, 0);
    EXPECT_EQ(read_file(first), read_file(second));
    const json baseline = json::parse(read_file(first));
    EXPECT_EQ(baseline["schema"], "glh-baseline");
    // One baseline entry per violation of old_run.
    ASSERT_EQ(baseline["violations"].size(), 5u);
    EXPECT_EQ(baseline["violations"][0]["path"], "src/a.c");
    EXPECT_EQ(baseline["violations"][0]["procedure"], "helper");  // sorted by path, then procedure

    // Without a baseline the Mandatory 12 S and 5 S fail the gate with code 2. With it every
    // violation is known, so even the "checking" gate passes.
    EXPECT_EQ(run_tool({"summary", glh, "--fail-on", "mandatory"}).exit_code, 2);
    EXPECT_EQ(run_tool({"summary", glh, "--baseline", first, "--fail-on", "checking"}).exit_code, 0);
    const std::string grown = run_file("grown", {{1, 12, 'S', 10, 10}, {1, 12, 'S', 14, 14}, {1, 5, 'S', 20, 20},
                                                 {1, 5, 'S', 30, 30}});
    const ToolRun gate = run_tool({"summary", grown, "--baseline", first, "--fail-on", "mandatory", "--format", "json"});
    EXPECT_EQ(gate.exit_code, 2);
    EXPECT_EQ(json_of(gate)["gate"]["violations"], 1);
    EXPECT_EQ(states(json_of(run_tool({"violations", grown, "--baseline", first, "--format", "json"})))[3],
              "5 S@30:new");
    const std::string sarif = test_path("known.sarif");
    ASSERT_EQ(run_tool({"violations", grown, "--baseline", first, "--format", "sarif", "-o", sarif}).exit_code, 0);
    EXPECT_EQ(check_report({"schema", GLH_SARIF_SCHEMA, sarif}).out, "valid\n");
    const json results = json::parse(read_file(sarif))["runs"][0]["results"];
    // SARIF marks baselined results unchanged and the added one new, in the same order as the JSON
    // report.
    EXPECT_EQ(results[0]["baselineState"], "unchanged");
    EXPECT_EQ(results[3]["baselineState"], "new");
}

// A damaged baseline is an error naming the problem, never an empty
// baseline; nothing is written to the output.
TEST(GlhBaseline, DamagedFilesAreErrors) {
    const std::string glh = old_run();
    const std::string good = test_path("good.json");
    ASSERT_EQ(run_tool({"baseline", glh, "-o", good}).exit_code, 0);
    const std::string text = read_file(good);
    // A well-formed entry with a 32-character fingerprint, reused so each case damages only the
    // part it names.
    const std::string entry = R"({"fingerprint": "0123456789abcdef0123456789abcdef", "rule": "c/1S", "path": "a", "procedure": ""})";
    // head defaults to a valid schema and version; cases replace it to damage only the header.
    const auto document = [](const std::string& violations, const std::string& head = R"("schema": "glh-baseline", "schema_version": 1)") {
        return "{" + head + ", \"violations\": [" + violations + "]}";
    };
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"truncated", text.substr(0, text.size() / 2), "damaged JSON at byte"},
        {"binary", std::string("\x7f\x45\x4c\x46\x00\x01\xff", 7), "damaged JSON at byte"},
        {"empty", "", "damaged JSON at byte"},
        {"array", "[]", "not a glh baseline file"},
        {"other schema", document(entry, R"("schema": "glh-violations", "schema_version": 1)"), "not a glh baseline file"},
        {"newer version", document(entry, R"("schema": "glh-baseline", "schema_version": 2)"), "written in version 2"},
        {"no version", document(entry, R"("schema": "glh-baseline")"), "no \"schema_version\""},
        {"version as text", document(entry, R"("schema": "glh-baseline", "schema_version": "1")"), "\"schema_version\" is a text"},
        {"no violations", R"({"schema": "glh-baseline", "schema_version": 1})", "no \"violations\""},
        {"violations as object", R"({"schema": "glh-baseline", "schema_version": 1, "violations": {}})", "\"violations\" is not an array"},
        {"entry not an object", document("5"), "violation 1: not an object"},
        {"short fingerprint", document(R"({"fingerprint": "abc"})"), "violation 1: fingerprint is not 32"},
        {"fingerprint as number", document(R"({"fingerprint": 12})"), "violation 1: \"fingerprint\" is a number"},
        {"rule as array", document(entry + R"(, {"fingerprint": "0123456789abcdef0123456789abcdef", "rule": []})"), "violation 2: \"rule\" is an array"},
        {"no fingerprint", document(R"({"rule": "c/1S"})"), "violation 1: no fingerprint"},
        {"count wrong", R"({"schema": "glh-baseline", "schema_version": 1, "count": 3, "violations": [)" + entry + "]}", "\"count\" is 3 but 1"},
    };
    const std::string out = test_path("out.txt");
    // Each case overwrites the same bad.json and runs through both summary and violations with -o,
    // expecting the exact error line and no output file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_text("bad.json", c.text);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"summary", glh, "--fail-on", "mandatory"}, {"violations", glh, "--format", "sarif"}}) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), {"--baseline", path, "-o", out});
            const ToolRun run = run_tool(arguments);
            expect_failure(run, "glh: baseline " + path + ": " + c.problem);
            EXPECT_FALSE(fs::exists(out));
        }
    }
    // A large file of junk fails at its first bytes; a FIFO is not read.
    {
        // 100 blocks of 1 MiB of a byte that cannot start JSON; only the "glh: baseline " prefix
        // of the error is checked.
        std::ofstream junk(test_path("junk.json"), std::ios::binary);
        const std::string block(1 << 20, '\x01');
        for (int i = 0; i < 100; ++i) junk << block;
    }
    expect_failure(run_tool({"violations", glh, "--baseline", test_path("junk.json")}), "glh: baseline ");
    const std::string fifo = test_path("fifo.json");
    fs::remove(fifo);
    // Opening a FIFO for reading blocks until a writer appears, and none does here. The tool has
    // to reject it as not a regular file before reading, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expect_failure(run_tool({"violations", glh, "--baseline", fifo}), "glh: baseline " + fifo + ": not a regular file");
}

// Each way a deviation names what it covers, and its scope.
TEST(GlhDeviations, CoverWhatTheyNameAndLeaveTheGates) {
    const std::string glh = old_run();
    // Writes d.toml with the required id, justification and approval keys plus the given scope
    // lines. It runs violations and returns rule@line of each violation that carries a deviation.
    const auto deviated = [&](const std::string& entry) {
        const std::string file = write_text("d.toml", "version = 1\n[[deviation]]\nid = \"D\"\njustification = \"j\"\n"
                                                      "approved_by = \"p\"\napproved_on = 2026-01-02\n" + entry);
        const ToolRun run = run_tool({"violations", glh, "--deviations", file, "--format", "json"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<std::string> lines;
        const json report = json_of(run);
        for (const json& v : report["violations"]) {
            if (!v["deviation"].is_null()) lines.push_back(v["rule"].get<std::string>() + "@" + std::to_string(v["line"].get<int>()));
        }
        return lines;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(deviated("rule = \"c/12S\"\n"), (Lines{"12 S@10", "12 S@14", "12 S@8"}));
    // A lower-case letter with a separate language key names the same rule as "c/12S".
    EXPECT_EQ(deviated("rule = \"12 s\"\nlanguage = \"C\"\n"), (Lines{"12 S@10", "12 S@14", "12 S@8"}));
    // Guideline 14.8 appears only in the model text of 12 S, so it covers the same three.
    EXPECT_EQ(deviated("guideline = \"MISRA-C:2004 14.8\"\n"), (Lines{"12 S@10", "12 S@14", "12 S@8"}));
    EXPECT_EQ(deviated("rule = \"c/12S\"\npaths = [\"src/b.*\"]\n"), (Lines{"12 S@8"}));
    EXPECT_EQ(deviated("rule = \"c/12S\"\npaths = [\"**/a.c\"]\n"), (Lines{"12 S@10", "12 S@14"}));
    EXPECT_EQ(deviated("rule = \"c/12S\"\npaths = [\"*.c\"]\n"), (Lines{}));  // '*' stays within a directory
    EXPECT_EQ(deviated("rule = \"c/12S\"\nprocedure = \"util\"\n"), (Lines{"12 S@8"}));
    // A past expiry covers nothing; the future one on the next line covers all three.
    EXPECT_EQ(deviated("rule = \"c/12S\"\nexpires = 2000-01-01\n"), (Lines{}));
    EXPECT_EQ(deviated("rule = \"c/12S\"\nexpires = 2999-01-01\n"), (Lines{"12 S@10", "12 S@14", "12 S@8"}));

    // Deviated violations are not counted by the gate; the compliance
    // summary lists the guideline as deviated.
    const std::string cover = write_text("cover.toml", "version = 1\n[[deviation]]\nid = \"D\"\nrule = \"c/12S\"\n"
                                                       "justification = \"j\"\napproved_by = \"p\"\napproved_on = 2026-01-02\n"
                                                       "[[deviation]]\nid = \"E\"\nrule = \"c/5S\"\n"
                                                       "justification = \"j\"\napproved_by = \"p\"\napproved_on = 2026-01-02\n");
    // cover deviates every 12 S and 5 S, the Mandatory ones, leaving only helper's Optional 7 S,
    // so the mandatory gate passes.
    const ToolRun gate = run_tool({"summary", glh, "--model", "MISRA-C:2004", "--deviations", cover, "--fail-on",
                                   "mandatory", "--format", "json"});
    EXPECT_EQ(gate.exit_code, 0) << gate.err;
    const json summary = json_of(gate);
    // Four: the three 12 S plus the one 5 S.
    EXPECT_EQ(summary["levels"][0]["deviated"], 4);
    EXPECT_EQ(summary["guidelines"][1]["guideline"], "MISRA-C:2004 14.8");
    EXPECT_EQ(summary["guidelines"][1]["status"], "deviations");
    // guidelines[0] is 12.1 of 7 S, which no deviation covers.
    EXPECT_EQ(summary["guidelines"][0]["status"], "violations");
    // Left out of code quality.
    const json quality = json_of(run_tool({"violations", glh, "--deviations", cover, "--format", "codequality"}));
    // Of five violations only the undeviated 7 S remains.
    EXPECT_EQ(quality.size(), 1u);
}

// Problems of a deviation are warnings, and errors with --strict.
TEST(GlhDeviations, ProblemsAreWarningsOrStrictErrors) {
    const std::string glh = old_run();
    const std::string file = write_text("p.toml", R"(version = 1
[[deviation]]
id = "UNKNOWN"
rule = "c/99S"
justification = "j"
approved_by = "p"
approved_on = 2026-01-02
[[deviation]]
id = "GUIDE"
guideline = "MISRA-C:2004 99.9"
justification = "j"
approved_by = "p"
approved_on = 2026-01-02
[[deviation]]
id = "OLD"
rule = "c/12S"
justification = "j"
approved_by = "p"
approved_on = 2020-01-02
expires = 2021-01-01
[[deviation]]
id = "NOTHING"
rule = "c/12S"
procedure = "nowhere"
justification = "j"
approved_by = "p"
approved_on = 2026-01-02
)");
    // Each problem is one warning line in file order, and the run still exits 0.
    const ToolRun run = run_tool({"violations", glh, "--deviations", file});
    EXPECT_EQ(run.exit_code, 0);
    // UNKNOWN names a rule the catalogue lacks, GUIDE a guideline no model text has, OLD is past
    // its expiry, and NOTHING's procedure matches no violation.
    EXPECT_EQ(run.err, "glh: warning: deviation UNKNOWN: unknown rule \"c/99S\"\n"
                       "glh: warning: deviation GUIDE: unknown guideline \"MISRA-C:2004 99.9\"\n"
                       "glh: warning: deviation OLD: expired on 2021-01-01\n"
                       "glh: warning: deviation NOTHING: covers no violation\n");
    const std::string out = test_path("strict.txt");
    const ToolRun strict = run_tool({"violations", glh, "--deviations", file, "--strict", "-o", out});
    // Under --strict the first problem ends the run as an error, and no output file is written.
    expect_failure(strict, "glh: deviation UNKNOWN: unknown rule \"c/99S\" (--strict)");
    EXPECT_FALSE(fs::exists(out));
    const std::string nothing = write_text("n.toml", "version = 1\n[[deviation]]\nid = \"N\"\nrule = \"c/12S\"\n"
                                                     "procedure = \"nowhere\"\njustification = \"j\"\napproved_by = \"p\"\n"
                                                     "approved_on = 2026-01-02\n");
    // A deviation that covers nothing is only known after matching. Under --strict it is still
    // warned about, then counted in a closing error line with exit code 1.
    const ToolRun covers_nothing = run_tool({"summary", glh, "--deviations", nothing, "--strict", "-o", out});
    EXPECT_EQ(covers_nothing.exit_code, 1);
    EXPECT_EQ(covers_nothing.err, "glh: warning: deviation N: covers no violation\n"
                                  "glh: 1 deviation problem (--strict)\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST(GlhDeviations, DamagedFilesAreErrors) {
    const std::string glh = old_run();
    // head and rest split a valid deviation, so each case can leave out or replace one key.
    const std::string head = "version = 1\n[[deviation]]\nid = \"D\"\n";
    const std::string rest = "justification = \"j\"\napproved_by = \"p\"\napproved_on = 2026-01-02\n";
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"not TOML", "version = = 1\n", "line 1, column"},
        {"binary", std::string("\x00\x01\xfe\xff", 4), "line 1, column"},
        {"no version", "[[deviation]]\nid = \"D\"\n", "no \"version\""},
        {"newer version", "version = 2\n", "written in version 2"},
        {"unknown top key", "version = 1\nrules = 3\n", "unknown key \"rules\""},
        {"deviation not a list", "version = 1\n[deviation]\nid = \"D\"\n", "\"deviation\" is not a list"},
        {"no id", "version = 1\n[[deviation]]\nrule = \"c/12S\"\n" + rest, "deviation 1: no \"id\""},
        {"no justification", head + "rule = \"c/12S\"\napproved_by = \"p\"\napproved_on = 2026-01-02\n", "deviation 1 (D): no \"justification\""},
        {"empty justification", head + "rule = \"c/12S\"\njustification = \" \"\napproved_by = \"p\"\napproved_on = 2026-01-02\n", "deviation 1 (D): \"justification\" is empty"},
        {"rule and guideline", head + "rule = \"c/12S\"\nguideline = \"M 1\"\n" + rest, "deviation 1 (D): give either"},
        {"neither", head + rest, "deviation 1 (D): give either"},
        {"date as text", head + "rule = \"c/12S\"\njustification = \"j\"\napproved_by = \"p\"\napproved_on = \"2026-01-02\"\n", "deviation 1 (D): \"approved_on\" is not a date"},
        {"paths as text", head + "rule = \"c/12S\"\npaths = \"src\"\n" + rest, "deviation 1 (D): \"paths\" is not a list"},
        {"rule as number", head + "rule = 12\n" + rest, "deviation 1 (D): \"rule\" is not a text"},
        {"unknown key", head + "rule = \"c/12S\"\nreason = \"x\"\n" + rest, "deviation 1 (D): unknown key \"reason\""},
        {"id twice", head + "rule = \"c/12S\"\n" + rest + "[[deviation]]\nid = \"D\"\nrule = \"c/5S\"\n" + rest, "deviation 2: the id \"D\" is used twice"},
    };
    const std::string out = test_path("out.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_text("bad.toml", c.text);
        const ToolRun run = run_tool({"violations", glh, "--deviations", path, "-o", out});
        expect_failure(run, "glh: deviations " + path + ": ");
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
    }
    {
        // One 100 MiB comment line, valid TOML in form, so the expected error is the 16 MiB size
        // limit rather than a parse error.
        std::ofstream big(test_path("big.toml"), std::ios::binary);
        const std::string block(1 << 20, '#');
        for (int i = 0; i < 100; ++i) big << block;
    }
    expect_failure(run_tool({"summary", glh, "--deviations", test_path("big.toml")}),
                   "glh: deviations " + test_path("big.toml") + ": larger than 16 MiB");
}

// A class scope: the violations the class filter gives for that class.
TEST(GlhDeviations, ClassScopeCoversTheClassesViolations) {
    const std::string glh = write_glh_fixture(demo_analysis(), "demo");
    // Deviation C covers cpp/41C in geo::shapes::Shape. U names c/12S in the same class, which has
    // no such violation.
    const std::string file = write_text("class.toml", "version = 1\n[[deviation]]\nid = \"C\"\nrule = \"cpp/41C\"\n"
                                                      "class = \"geo::shapes::Shape\"\njustification = \"j\"\n"
                                                      "approved_by = \"p\"\napproved_on = 2026-01-02\n"
                                                      "[[deviation]]\nid = \"U\"\nrule = \"c/12S\"\n"
                                                      "class = \"geo::shapes::Shape\"\njustification = \"j\"\n"
                                                      "approved_by = \"p\"\napproved_on = 2026-01-02\n");
    const ToolRun run = run_tool({"violations", glh, "--deviations", file, "--format", "json"});
    EXPECT_EQ(run.err, "glh: warning: deviation U: covers no violation\n");  // c/12S is not in the class
    const json report = json_of(run);
    std::vector<std::string> deviated;
    for (const json& v : report["violations"]) {
        if (!v["deviation"].is_null()) deviated.push_back(v["rule_id"].get<std::string>() + "@" + std::to_string(v["line"].get<int>()));
    }
    EXPECT_EQ(deviated, (std::vector<std::string>{"cpp/41C@20"}));
    const std::string unknown = write_text("unknown.toml", "version = 1\n[[deviation]]\nid = \"X\"\nrule = \"cpp/41C\"\n"
                                                           "class = \"geo::Nothing\"\njustification = \"j\"\n"
                                                           "approved_by = \"p\"\napproved_on = 2026-01-02\n");
    // An unknown class gets its own warning, and the deviation then also covers no violation.
    EXPECT_EQ(run_tool({"violations", glh, "--deviations", unknown}).err,
              "glh: warning: deviation X: unknown class \"geo::Nothing\"\n"
              "glh: warning: deviation X: covers no violation\n");
}
