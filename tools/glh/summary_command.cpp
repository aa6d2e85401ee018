// glh summary: a compliance summary of the violations (the filters of glh
// violations): per level of the model the rules and violations and a
// verdict, the violations per rule and per file; --fail-on turns it into a
// gate that ends with exit code 2.
#include <algorithm>
#include <array>
#include <map>


#include "commands.h"
#include "tool_output.h"

namespace glh::tool {

namespace {

struct RuleCount {
    std::string identifier;
    std::string language;
    std::string text;
    int level = 0;
    std::uint64_t violations = 0;
};

struct Summary {
    std::string set;
    std::string model;  // empty without one
    bool has_model = false;
    std::vector<std::string> descriptions;
    std::array<std::uint64_t, kLevelCount> rules = {};
    std::array<std::uint64_t, kLevelCount> violations = {};
    std::map<std::string, RuleCount> per_rule;   // by rule id
    std::map<std::string, std::uint64_t> per_file;
    std::uint64_t total = 0;
    std::uint64_t not_in_model = 0;
    std::optional<int> fail_on;

    std::uint64_t at_or_above(int level) const {
        std::uint64_t count = 0;
        for (int l = 1; l <= level; ++l) count += violations[static_cast<std::size_t>(l - 1)];
        return count;
    }
    bool gate_failed() const { return fail_on && at_or_above(*fail_on) > 0; }
};

template <class Map>
std::vector<typename Map::const_iterator> by_count(const Map& map) {
    std::vector<typename Map::const_iterator> items;
    for (auto it = map.begin(); it != map.end(); ++it) items.push_back(it);
    const auto count = [](const auto& it) {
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

void write_text(const Summary& s, Output& out) {
    out.print("Set: {}\n", shown(s.set));
    out.print("Model: {}\n\n", s.has_model ? shown(s.model) : shown("none (the rules' default levels)"));
    out.print("{:<15} {:<24} {:>6} {:>11}  {}\n", "Level", "Description", "Rules", "Violations", "Verdict");
    for (int level = 1; level <= kLevelCount; ++level) {
        const auto i = static_cast<std::size_t>(level - 1);
        out.print("{:<15} {:<24} {:>6} {:>11}  {}\n", level_name(level), shown(s.descriptions[i]), s.rules[i],
                  s.violations[i], verdict(s.violations[i]));
    }
    out.print("{:<15} {:<24} {:>6} {:>11}\n", "Total", "", "", s.total - s.not_in_model);
    if (s.has_model) out.print("Not in the model: {}\n", s.not_in_model);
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
    if (s.fail_on) {
        out.print("\nGate --fail-on {}: {} ({} at {} or above)\n", level_name(*s.fail_on),
                  s.gate_failed() ? "FAILED" : "passed", s.at_or_above(*s.fail_on), level_name(*s.fail_on));
    }
}

void write_markdown(const Summary& s, Output& out) {
    out.print("### Compliance summary: {}\n\n", markdown_cell(s.set));
    out.print("{}\n\n", s.has_model ? "Model **" + markdown_cell(s.model) + "**."
                                    : std::string("No model: the rules' default levels."));
    out.write("| Level | Description | Rules | Violations | Verdict |\n|---|---|---:|---:|---|\n");
    for (int level = 1; level <= kLevelCount; ++level) {
        const auto i = static_cast<std::size_t>(level - 1);
        out.print("| {} | {} | {} | {} | {} |\n", level_name(level), markdown_cell(s.descriptions[i]), s.rules[i],
                  s.violations[i], s.violations[i] == 0 ? "pass" : "**fail**");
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
    if (s.fail_on) {
        out.print("\nGate (fail on {}): **{}**\n", level_name(*s.fail_on), s.gate_failed() ? "failed" : "passed");
    }
}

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
            .member("violations", s.violations[i])
            .member("verdict", verdict(s.violations[i]))
            .end_object();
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
    json.end_array().member("violations", s.total - s.not_in_model).member("not_in_model", s.not_in_model).key("gate");
    if (s.fail_on) {
        json.begin_object()
            .member("fail_on", level_name(*s.fail_on))
            .member("level", *s.fail_on)
            .member("violations", s.at_or_above(*s.fail_on))
            .member("failed", s.gate_failed())
            .end_object();
    } else {
        json.null();
    }
    json.end_object().finish();
}

}  // namespace

CLI::App* add_summary_command(CLI::App& app, SummaryOptions& options) {
    CLI::App* command = app.add_subcommand("summary", "Compliance summary per level, rule and file; a build gate");
    add_query_options(*command, options.query);
    command->add_option("--format", options.format, "text, json or markdown")
        ->check(CLI::IsMember({"text", "json", "markdown"}));
    command->add_option("-o,--output", options.output, "Write to this file instead of the standard output");
    command->add_option("--fail-on", options.fail_on,
                        "Exit with code 2 when a violation of the model at this level or a more severe one is "
                        "found (mandatory, optional, informational, checking, or 1 to 4)");
    command->footer(
        "Exit codes: 0 ok, 1 error, 2 the --fail-on gate failed.\n"
        "Examples:\n"
        "  glh summary results.glh --model MISRA-C:2004\n"
        "  glh summary results.glh --analysis-model --fail-on mandatory\n"
        "  glh summary results.glh --format markdown -o summary.md");
    return command;
}

int run_summary(const SummaryOptions& options) {
    Summary s;
    if (options.fail_on) {
        s.fail_on = parse_level(*options.fail_on);
        if (!s.fail_on) {
            throw ToolError(fmt::format("--fail-on {}: expected mandatory, optional, informational, checking or 1 "
                                        "to 4",
                                        printable(*options.fail_on)));
        }
    }
    ViolationQuery query(options.query);
    s.descriptions = query.level_descriptions();
    s.set = options.query.each_file ? "each file of " + query.set_name() : query.set_name();
    Progress progress("violations");
    query.run([&](const ViolationRow& v) {
        progress.step();
        ++s.total;
        if (v.in_model && !*v.in_model) {
            ++s.not_in_model;
            return;
        }
        ++s.violations[static_cast<std::size_t>(v.level - 1)];
        RuleCount& rule = s.per_rule[*v.rule_id];
        if (rule.violations++ == 0) {
            rule.identifier = std::string(v.rule);
            rule.language = std::string(v.language);
            rule.text = std::string(v.rule_text);
            rule.level = v.level;
        }
        ++s.per_file[std::string(v.path)];
    });
    progress.clear();
    s.model = query.model_label();
    s.has_model = !s.model.empty();
    for (const CatalogueRule& rule : query.rules()) {
        const std::string& model = query.model_for_language(rule.language_code);
        if (query.has_model() && !AnalysisFile::rule_in_model(rule, model)) continue;
        ++s.rules[static_cast<std::size_t>(AnalysisFile::rule_level(rule, model) - 1)];
    }

    Output out(options.output, {options.query.file});
    if (options.format == "json") {
        write_json(s, query.file().path(), out);
    } else if (options.format == "markdown") {
        write_markdown(s, out);
    } else {
        write_text(s, out);
    }
    out.finish();
    return s.gate_failed() ? kExitGateFailed : kExitOk;
}

}  // namespace glh::tool
