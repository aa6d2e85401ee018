// glh summary: a compliance summary of the violations (the filters of glh
// violations): per level of the model the rules and violations and a
// verdict, the violations per rule and per file; --fail-on turns it into a
// gate that ends with exit code 2.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>


#include "commands.h"
#include "exporters.h"
#include "tool_output.h"

namespace glh::tool {

namespace {

// Per-rule tally keyed by rule id; the descriptive fields are filled from the first violation
// seen.
struct RuleCount {
    std::string identifier;
    std::string language;
    std::string text;
    int level = 0;
    std::uint64_t violations = 0;
};

// A guideline of the model: its level, and its violations in the run.
struct GuidelineCount {
    // The most severe, that is lowest, level among the rules of the model that map to this
    // guideline; 0 until the catalogue pass sets it.
    int level = 0;
    // Rule ids without duplicates, in catalogue order.
    std::vector<std::string> rules;  // rule ids
    std::uint64_t violations = 0;    // not deviated
    std::uint64_t deviated = 0;

    // Any undeviated violation outranks deviations. Example: 0 violations and 3 deviated give
    // "deviations".
    const char* status() const { return violations > 0 ? "violations" : deviated > 0 ? "deviations" : "compliant"; }
};

// Guidelines in reading order: "2.1" before "14.8", "6-3-1" before "6-10-1".
struct NaturalOrder {
    // Runs of digits compare by value: leading zeros are stripped, the shorter number is smaller,
    // and numbers of equal length compare as text. Other characters compare one by one. Example:
    // for "2.1" against "14.8" the runs "2" and "14" have lengths 1 and 2, so "2.1" comes first.
    bool operator()(const std::string& a, const std::string& b) const {
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < a.size() && j < b.size()) {
            if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
                std::size_t end_a = i;
                std::size_t end_b = j;
                while (end_a < a.size() && std::isdigit(static_cast<unsigned char>(a[end_a]))) ++end_a;
                while (end_b < b.size() && std::isdigit(static_cast<unsigned char>(b[end_b]))) ++end_b;
                const std::string_view na = std::string_view(a).substr(i, end_a - i);
                const std::string_view nb = std::string_view(b).substr(j, end_b - j);
                // The length of the run without its leading zeros; an all-zero run has length 0,
                // so "00" ranks with "0".
                const std::size_t la = na.find_first_not_of('0') == std::string_view::npos ? 0 : na.size() - na.find_first_not_of('0');
                const std::size_t lb = nb.find_first_not_of('0') == std::string_view::npos ? 0 : nb.size() - nb.find_first_not_of('0');
                if (la != lb) return la < lb;
                const int order = na.substr(na.size() - la).compare(nb.substr(nb.size() - lb));
                if (order != 0) return order < 0;
                i = end_a;
                j = end_b;
            } else {
                if (a[i] != b[j]) return a[i] < b[j];
                ++i;
                ++j;
            }
        }
        // When one side runs out, the one with less left comes first. If both are used up, plain
        // text order still separates strings equal by value, such as "07" and "7", so the map
        // keeps them as distinct keys.
        return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
    }
};

// Filled by run_summary in one pass over the rows and then one over the catalogue, and read by the
// three writers.
struct Summary {
    std::string set;
    std::string model;  // empty without one
    bool has_model = false;
    std::vector<std::string> descriptions;
    // Catalogue rules per level, counted after the run.
    std::array<std::uint64_t, kLevelCount> rules = {};
    // Per level, the violations in the model, including known and deviated ones.
    std::array<std::uint64_t, kLevelCount> violations = {};
    std::map<std::string, RuleCount> per_rule;   // by rule id
    std::map<std::string, std::uint64_t> per_file;
    // Counts every row the query gave, including those outside the model; the reports show total
    // minus not_in_model.
    std::uint64_t total = 0;
    std::uint64_t not_in_model = 0;
    std::optional<int> fail_on;
    // With a baseline: the violations not in it; with deviations: those
    // deviated. What a gate counts: neither.
    bool has_baseline = false;
    bool has_deviations = false;
    std::array<std::uint64_t, kLevelCount> fresh = {};
    std::array<std::uint64_t, kLevelCount> deviated = {};
    // Per level, the rows gate_counts accepts; both the verdicts and the gate use only these.
    std::array<std::uint64_t, kLevelCount> counted = {};
    bool list_guidelines = false;
    std::map<std::string, GuidelineCount, NaturalOrder> guidelines;  // by label "MODEL GUIDELINE"

    // Level 1 is the most severe, so "at or above" sums levels 1 through level. Example: a fail_on
    // of 2 adds counted[0] and counted[1].
    std::uint64_t at_or_above(int level) const {
        std::uint64_t count = 0;
        for (int l = 1; l <= level; ++l) count += counted[static_cast<std::size_t>(l - 1)];
        return count;
    }
    bool gate_failed() const { return fail_on && at_or_above(*fail_on) > 0; }
};

// Orders map entries by count, most first. stable_sort keeps the map's key order among equal
// counts, so ties list by rule id or path.
template <class Map>
std::vector<typename Map::const_iterator> by_count(const Map& map) {
    std::vector<typename Map::const_iterator> items;
    for (auto it = map.begin(); it != map.end(); ++it) items.push_back(it);
    const auto count = [](const auto& it) {
        // RuleCount entries are ranked by their violations field, plain count maps by the value
        // itself.
        if constexpr (std::is_same_v<std::decay_t<decltype(it->second)>, RuleCount>) {
            return it->second.violations;
        } else {
            return it->second;
        }
    };
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return count(a) > count(b); });
    return items;
}

const char* verdict(std::uint64_t violations) { return violations == 0 ? "pass" : "fail"; }

// What a gate counts, as the reports name it.
const char* counted_name(const Summary& s) {
    return s.has_baseline ? (s.has_deviations ? "new, not deviated" : "new") : "not deviated";
}

void write_text(const Summary& s, Output& out) {
    out.print("Set: {}\n", shown(s.set));
    out.print("Model: {}\n\n", s.has_model ? shown(s.model) : shown("none (the rules' default levels)"));
    out.print("{:<15} {:<24} {:>6} {:>11}", "Level", "Description", "Rules", "Violations");
    // The New and Deviated columns appear only with a baseline or a deviations file, matching in
    // the header and in the rows.
    if (s.has_baseline) out.print(" {:>6}", "New");
    if (s.has_deviations) out.print(" {:>9}", "Deviated");
    out.write("  Verdict\n");
    std::uint64_t fresh = 0;
    std::uint64_t deviated = 0;
    for (int level = 1; level <= kLevelCount; ++level) {
        const auto i = static_cast<std::size_t>(level - 1);
        out.print("{:<15} {:<24} {:>6} {:>11}", level_name(level), shown(s.descriptions[i]), s.rules[i],
                  s.violations[i]);
        if (s.has_baseline) out.print(" {:>6}", s.fresh[i]);
        if (s.has_deviations) out.print(" {:>9}", s.deviated[i]);
        // The verdict follows counted, not the violations column, so a level whose violations are
        // all known or deviated still passes.
        out.print("  {}\n", verdict(s.counted[i]));
        fresh += s.fresh[i];
        deviated += s.deviated[i];
    }
    // The total leaves out rows outside the model, and the Rules cell is left blank.
    out.print("{:<15} {:<24} {:>6} {:>11}", "Total", "", "", s.total - s.not_in_model);
    if (s.has_baseline) out.print(" {:>6}", fresh);
    if (s.has_deviations) out.print(" {:>9}", deviated);
    out.write("\n");
    if (s.has_model) out.print("Not in the model: {}\n", s.not_in_model);
    // Every tallied row enters both maps, so the per-rule and per-file lists are either both
    // written or both skipped.
    if (!s.per_rule.empty()) {
        out.write("\nViolations per rule\n");
        for (const auto& it : by_count(s.per_rule)) {
            const RuleCount& rule = it->second;
            out.print("  {:>6}  {:<12} {:<6} {:<14} {}\n", rule.violations, shown(it->first), shown(rule.identifier),
                      level_name(rule.level), shown(rule.text));
        }
        out.write("\nViolations per file\n");
        for (const auto& it : by_count(s.per_file)) out.print("  {:>6}  {}\n", it->second, shown(it->first));
    }
    if (s.list_guidelines && !s.guidelines.empty()) {
        out.write("\nGuidelines\n");
        out.print("  {:<28} {:<14} {:>10} {:>9}  {}\n", "Guideline", "Level", "Violations", "Deviated", "Status");
        for (const auto& [label, g] : s.guidelines) {
            out.print("  {:<28} {:<14} {:>10} {:>9}  {}\n", shown(label), level_name(g.level), g.violations,
                      g.deviated, g.status());
        }
    }
    if (s.fail_on) {
        const bool marked = s.has_baseline || s.has_deviations;
        // Example: "Gate --fail-on mandatory: FAILED (3 new at mandatory or above)"; without marks
        // the description is left out.
        out.print("\nGate --fail-on {}: {} ({} {}at {} or above)\n", level_name(*s.fail_on),
                  s.gate_failed() ? "FAILED" : "passed", s.at_or_above(*s.fail_on),
                  marked ? std::string(counted_name(s)) + " " : std::string(), level_name(*s.fail_on));
    }
}

void write_markdown(const Summary& s, Output& out) {
    out.print("### Compliance summary: {}\n\n", markdown_cell(s.set));
    out.print("{}\n\n", s.has_model ? "Model **" + markdown_cell(s.model) + "**."
                                    : std::string("No model: the rules' default levels."));
    // The separator row needs one cell per header cell, so each optional column adds "---:|"
    // exactly when its header is added.
    out.print("| Level | Description | Rules | Violations |{}{} Verdict |\n|---|---|---:|---:|{}{}---|\n",
              s.has_baseline ? " New |" : "", s.has_deviations ? " Deviated |" : "", s.has_baseline ? "---:|" : "",
              s.has_deviations ? "---:|" : "");
    for (int level = 1; level <= kLevelCount; ++level) {
        const auto i = static_cast<std::size_t>(level - 1);
        out.print("| {} | {} | {} | {} |", level_name(level), markdown_cell(s.descriptions[i]), s.rules[i],
                  s.violations[i]);
        if (s.has_baseline) out.print(" {} |", s.fresh[i]);
        if (s.has_deviations) out.print(" {} |", s.deviated[i]);
        out.print(" {} |\n", s.counted[i] == 0 ? "pass" : "**fail**");
    }
    if (!s.per_rule.empty()) {
        out.write("\n| Rule | Level | Violations | Text |\n|---|---|---:|---|\n");
        for (const auto& it : by_count(s.per_rule)) {
            out.print("| {} | {} | {} | {} |\n", markdown_cell(it->first), level_name(it->second.level),
                      it->second.violations, markdown_cell(it->second.text));
        }
        out.write("\n| File | Violations |\n|---|---:|\n");
        for (const auto& it : by_count(s.per_file)) out.print("| {} | {} |\n", markdown_cell(it->first), it->second);
    }
    if (s.list_guidelines && !s.guidelines.empty()) {
        out.write("\n| Guideline | Level | Violations | Deviated | Status |\n|---|---|---:|---:|---|\n");
        for (const auto& [label, g] : s.guidelines) {
            out.print("| {} | {} | {} | {} | {} |\n", markdown_cell(label), level_name(g.level), g.violations,
                      g.deviated, g.status());
        }
    }
    if (s.fail_on) {
        out.print("\nGate (fail on {}): **{}**\n", level_name(*s.fail_on), s.gate_failed() ? "failed" : "passed");
    }
}

// Every key is written even when it has no content: model, guidelines and gate become null rather
// than being left out.
void write_json(const Summary& s, const std::string& file, Output& out) {
    JsonStream json(out);
    json.begin_object()
        .member("schema", "glh-summary")
        .member("schema_version", 1)
        .member("glh_file", file)
        .member("set", s.set)
        .key("model");
    if (s.has_model) {
        json.value(s.model);
    } else {
        json.null();
    }
    json.key("levels").begin_array();
    for (int level = 1; level <= kLevelCount; ++level) {
        const auto i = static_cast<std::size_t>(level - 1);
        json.begin_object()
            .member("level", level)
            .member("name", level_name(level))
            .member("description", s.descriptions[i])
            .member("rules", s.rules[i])
            .member("violations", s.violations[i]);
        if (s.has_baseline) json.member("new", s.fresh[i]);
        if (s.has_deviations) json.member("deviated", s.deviated[i]);
        json.member("verdict", verdict(s.counted[i])).end_object();
    }
    json.end_array().key("rules").begin_array();
    for (const auto& it : by_count(s.per_rule)) {
        json.begin_object()
            .member("rule_id", it->first)
            .member("rule", it->second.identifier)
            .member("language", it->second.language)
            .member("rule_text", it->second.text)
            .member("level", it->second.level)
            .member("violations", it->second.violations)
            .end_object();
    }
    json.end_array().key("files").begin_array();
    for (const auto& it : by_count(s.per_file)) {
        json.begin_object().member("file", it->first).member("violations", it->second).end_object();
    }
    json.end_array().key("guidelines");
    if (s.list_guidelines) {
        json.begin_array();
        for (const auto& [label, g] : s.guidelines) {
            json.begin_object().member("guideline", label).member("level", g.level).key("rules").begin_array();
            for (const std::string& rule : g.rules) json.value(rule);
            json.end_array()
                .member("violations", g.violations)
                .member("deviated", g.deviated)
                .member("status", g.status())
                .end_object();
        }
        json.end_array();
    } else {
        json.null();
    }
    // The same in-model total as the text report's Total row.
    json.member("violations", s.total - s.not_in_model).member("not_in_model", s.not_in_model).key("gate");
    if (s.fail_on) {
        json.begin_object()
            .member("fail_on", level_name(*s.fail_on))
            .member("level", *s.fail_on)
            .member("violations", s.at_or_above(*s.fail_on))
            .member("counts", s.has_baseline || s.has_deviations ? counted_name(s) : "all")
            .member("failed", s.gate_failed())
            .end_object();
    } else {
        json.null();
    }
    json.end_object().finish();
}

}  // namespace

// Shares the query options of glh violations and adds the mark options, --baseline included.
CLI::App* add_summary_command(CLI::App& app, SummaryOptions& options) {
    CLI::App* command = app.add_subcommand("summary", "Compliance summary per level, rule and file; a build gate");
    add_query_options(*command, options.query);
    command->add_option("--format", options.format, "text, json or markdown")
        ->check(CLI::IsMember({"text", "json", "markdown"}));
    command->add_option("-o,--output", options.output, "Write to this file instead of the standard output");
    command->add_option("--fail-on", options.fail_on,
                        "Exit with code 2 when a violation of the model at this level or a more severe one is "
                        "found (mandatory, optional, informational, checking, or 1 to 4)");
    command->add_flag("--guidelines", options.list_guidelines,
                      "List the model's guidelines: violations, deviations and status (compliant, deviations, "
                      "violations); on by default with --deviations");
    add_mark_options(*command, options.marks);
    command->footer(
        "Exit codes: 0 ok, 1 error, 2 the --fail-on gate failed.\n"
        "Examples:\n"
        "  glh summary results.glh --model MISRA-C:2004\n"
        "  glh summary results.glh --analysis-model --fail-on mandatory\n"
        "  glh summary results.glh --format markdown -o summary.md\n"
        "  glh summary results.glh --analysis-model --baseline .glh-baseline.json --fail-on mandatory\n"
        "  glh summary results.glh --model MISRA-C:2004 --deviations deviations.toml");
    return command;
}

// The steps run in a fixed order. --fail-on is checked and the baseline and deviations are read
// before the query is built. Deviations are resolved before any row is marked, and the report is
// opened only after the rows and the catalogue are tallied, so an error ends the run before any
// report is written.
int run_summary(const SummaryOptions& options) {
    Summary s;
    if (options.fail_on) {
        // Accepts a level name or a number from 1 to 4; anything else leaves the optional empty.
        s.fail_on = parse_level(*options.fail_on);
        if (!s.fail_on) {
            throw ToolError(fmt::format("--fail-on {}: expected mandatory, optional, informational, checking or 1 "
                                        "to 4",
                                        printable(*options.fail_on)));
        }
    }
    RowMarks marks(options.marks);
    s.has_baseline = marks.has_baseline();
    s.has_deviations = marks.has_deviations();
    QueryOptions query_options = options.query;
    // Fingerprints are computed only when a baseline needs them to match rows.
    query_options.fingerprints = marks.has_baseline();
    ViolationQuery query(query_options);
    s.descriptions = query.level_descriptions();
    marks.resolve(query);
    // The guideline list needs a model, and --deviations turns it on without --guidelines.
    s.list_guidelines = query.has_model() && (options.list_guidelines || marks.has_deviations());
    s.set = options.query.each_file ? "each file of " + query.set_name() : query.set_name();
    Progress progress("violations");
    ViolationRow v;
    query.run([&](const ViolationRow& row) {
        progress.step();
        ++s.total;
        // Rows outside the model count only toward the total and not_in_model; they are never
        // marked.
        if (row.in_model && !*row.in_model) {
            ++s.not_in_model;
            return;
        }
        // row is const, while marking needs a writable copy; v lives outside the lambda, so its
        // storage is reused from row to row.
        v = row;
        marks.mark(v);
        // Indexes by level minus one, which takes the level to lie between 1 and kLevelCount.
        const auto level = static_cast<std::size_t>(v.level - 1);
        ++s.violations[level];
        if (v.novelty == Novelty::fresh) ++s.fresh[level];
        if (v.deviation != nullptr) ++s.deviated[level];
        if (gate_counts(v)) ++s.counted[level];
        if (s.list_guidelines && !v.guideline.empty()) {
            // The entry is keyed by the label "MODEL GUIDELINE"; the catalogue pass later fills
            // the level and rule ids of the same entries.
            GuidelineCount& g = s.guidelines[guideline_label(query, v)];
            ++(v.deviation != nullptr ? g.deviated : g.violations);
        }
        RuleCount& rule = s.per_rule[*v.rule_id];
        // The post-increment means the fields are copied only on the rule's first violation.
        if (rule.violations++ == 0) {
            rule.identifier = std::string(v.rule);
            rule.language = std::string(v.language);
            rule.text = std::string(v.rule_text);
            rule.level = v.level;
        }
        // Keyed by the row's path as the query gave it.
        ++s.per_file[std::string(v.path)];
    });
    progress.clear();
    // Called after the run because a deviation covering nothing is known only once every row has
    // been marked. With --strict it throws before the report is written.
    marks.finish();
    s.model = query.model_label();
    // An empty label counts as no model, which the reports show as "none" or null.
    s.has_model = !s.model.empty();
    for (const CatalogueRule& rule : query.rules()) {
        const std::string& model = query.model_for_language(rule.language_code);
        // With a model, rules outside it are neither counted nor listed; without one, every
        // catalogue rule is counted.
        if (query.has_model() && !AnalysisFile::rule_in_model(rule, model)) continue;
        const int level = AnalysisFile::rule_level(rule, model);
        ++s.rules[static_cast<std::size_t>(level - 1)];
        if (!s.list_guidelines) continue;
        const std::string_view guideline = guideline_in_model(rule.model_text, model);
        if (guideline.empty()) continue;
        GuidelineCount& g = s.guidelines[fmt::format("{} {}", model, guideline)];
        // A guideline mapped from several rules takes the most severe of their levels. Example:
        // levels 3 then 2 give 2.
        g.level = g.level == 0 ? level : std::min(g.level, level);
        // A rule id is kept only once, even if the catalogue lists it again.
        if (std::find(g.rules.begin(), g.rules.end(), rule.id) == g.rules.end()) g.rules.push_back(rule.id);
    }

    Output out(options.output, {options.query.file, options.marks.baseline, options.marks.deviations});
    if (options.format == "json") {
        write_json(s, query.file().path(), out);
    } else if (options.format == "markdown") {
        write_markdown(s, out);
    } else {
        write_text(s, out);
    }
    out.finish();
    // The gate decides the exit code only after the whole report has been written.
    return s.gate_failed() ? kExitGateFailed : kExitOk;
}

}  // namespace glh::tool
