// glh diff: the violations of a new run against those of an old one, each
// new or unchanged, and the old run's fixed ones after them, matched by
// their fingerprints (lines do not enter them, so code moved by inserted
// lines stays unchanged). The old run is kept as compact rows and a table
// of fingerprints, never as the library's tree.
#include <unordered_map>

#include "baseline.h"
#include "commands.h"
#include "exporters.h"

namespace glh::tool {

namespace {

// Texts that repeat from row to row (paths, procedure names) kept once.
class TextPool {
public:
    std::uint32_t add(std::string_view text) {
        const auto [it, added] = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
        if (added) texts_.push_back(&it->first);
        return it->second;
    }
    std::string_view at(std::uint32_t id) const { return *texts_[id]; }

private:
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<const std::string*> texts_;
};

// One violation of the old run, as much as a report shows of it.
struct OldRow {
    Fingerprint fingerprint;
    std::int64_t location = 0;
    std::int32_t line = 0;
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::uint32_t rule = 0;  // in the old run's rule list
    std::uint32_t set = 0;
    std::uint32_t file = 0;
    std::uint32_t include_file = 0;
    std::uint32_t procedure = 0;
    std::uint32_t guideline = 0;
    std::int8_t level = 0;
    std::int8_t in_model = -1;  // -1 without a model
};

struct OldRun {
    TextPool texts;
    std::vector<OldRow> rows;
    std::vector<CatalogueRule> rules;
    FingerprintCounts counts;
};

OldRun read_old_run(const DiffOptions& options) {
    QueryOptions old_options = options.query;
    old_options.file = options.old_file;
    old_options.fingerprints = true;
    ViolationQuery query(old_options);
    if (query.has_model()) query.level_descriptions();
    OldRun old;
    Progress progress("old violations");
    query.run([&](const ViolationRow& v) {
        OldRow row;
        row.fingerprint = v.fingerprint;
        row.location = std::strtoll(std::string(v.location).c_str(), nullptr, 10);
        row.line = v.line;
        row.module_number = v.module_number;
        row.procedure_number = v.procedure_number;
        row.rule = static_cast<std::uint32_t>(v.rule_index);
        row.set = old.texts.add(v.set);
        row.file = old.texts.add(v.file);
        row.include_file = old.texts.add(v.include_file);
        row.procedure = old.texts.add(v.procedure);
        row.guideline = old.texts.add(v.guideline);
        row.level = static_cast<std::int8_t>(v.level);
        row.in_model = v.in_model ? static_cast<std::int8_t>(*v.in_model) : std::int8_t{-1};
        old.rows.push_back(row);
        old.counts.add(v.fingerprint);
        progress.step();
    });
    old.rules = query.rules();
    return old;
}

}  // namespace

CLI::App* add_diff_command(CLI::App& app, DiffOptions& options) {
    CLI::App* command =
        app.add_subcommand("diff", "Compare two runs: the new, unchanged and fixed violations; a gate on new ones");
    command->add_option("old", options.old_file, "GLH file of the earlier run")->required();
    add_query_options(*command, options.query);
    command->get_option("file")->description("GLH file of the new run");
    command->add_option("--format", options.format, "text, csv, json, sarif or markdown")
        ->check(CLI::IsMember({"text", "csv", "json", "sarif", "markdown"}));
    command->add_option("-o,--output", options.output, "Write to this file instead of the standard output");
    command->add_option("--source-root", options.source_root, "Paths in sarif output relative to this directory");
    command->add_flag("--csv-raw", options.csv_raw, "CSV cells as stored (see glh violations --help)");
    command->add_option("--markdown-limit", options.markdown_limit, "Bytes of markdown output before it is cut")
        ->check(CLI::Range(2048, 1 << 30));
    command->add_option("--fail-on-new", options.fail_on_new,
                        "Exit with code 2 when a new violation at this level or a more severe one is found "
                        "(mandatory, optional, informational, checking, or 1 to 4); deviated ones do not count");
    add_mark_options(*command, options.marks, false);
    command->footer(
        "Exit codes: 0 ok, 1 error, 2 the --fail-on-new gate failed.\n"
        "Examples:\n"
        "  glh diff main.glh branch.glh\n"
        "  glh diff main.glh branch.glh --analysis-model --format markdown -o comment.md --fail-on-new mandatory\n"
        "  glh diff main.glh branch.glh --format sarif --source-root . -o results.sarif");
    return command;
}

int run_diff(const DiffOptions& options) {
    std::optional<int> fail_on;
    if (options.fail_on_new) {
        fail_on = parse_level(*options.fail_on_new);
        if (!fail_on) {
            throw ToolError(fmt::format("--fail-on-new {}: expected mandatory, optional, informational, checking or "
                                        "1 to 4",
                                        printable(*options.fail_on_new)));
        }
    }
    RowMarks marks(options.marks);
    OldRun old = read_old_run(options);

    QueryOptions new_options = options.query;
    new_options.fingerprints = true;
    ViolationQuery query(new_options);
    if (query.has_model()) query.level_descriptions();
    marks.resolve(query);

    ExportOptions export_options;
    export_options.source_root = options.source_root;
    export_options.markdown_limit = options.markdown_limit;
    export_options.csv_raw = options.csv_raw;
    export_options.each_file = options.query.each_file;
    export_options.compared = true;
    export_options.diff = true;
    Output out(options.output, {options.old_file, options.query.file, options.marks.deviations});
    export_options.colour = options.format == "text" && out.is_terminal() && std::getenv("NO_COLOR") == nullptr;
    std::unique_ptr<ViolationWriter> writer;
    if (options.format == "csv") {
        writer = make_csv_writer(query, out, export_options);
    } else if (options.format == "json") {
        writer = make_json_writer(query, out, export_options);
    } else if (options.format == "sarif") {
        writer = make_sarif_writer(query, out, export_options);
    } else if (options.format == "markdown") {
        writer = make_markdown_writer(query, out, export_options);
    } else {
        writer = make_text_writer(query, out, export_options);
    }

    std::uint64_t gate_count = 0;
    const auto gate = [&](const ViolationRow& row) {
        if (fail_on && row.novelty == Novelty::fresh && gate_counts(row) && row.level <= *fail_on) ++gate_count;
    };
    Progress progress("violations");
    writer->begin();
    ViolationRow marked;
    query.run([&](const ViolationRow& row) {
        marked = row;
        marked.novelty = old.counts.take(row.fingerprint) ? Novelty::unchanged : Novelty::fresh;
        marks.mark(marked);
        gate(marked);
        writer->row(marked);
        progress.step();
    });

    // The old run's violations that found no match, in their order; of
    // identical ones, the first found a match.
    std::unordered_map<std::string_view, std::size_t> new_rules;
    for (std::size_t i = 0; i < query.rules().size(); ++i) new_rules.emplace(query.rules()[i].id, i);
    char location[24];
    char identifier[32];
    for (const OldRow& stored : old.rows) {
        if (old.counts.give_back(stored.fingerprint)) continue;
        const CatalogueRule& rule = old.rules[stored.rule];
        ViolationRow row;
        row.set = old.texts.at(stored.set);
        row.file = old.texts.at(stored.file);
        row.include_file = old.texts.at(stored.include_file);
        row.path = row.include_file.empty() ? row.file : row.include_file;
        row.line = stored.line;
        row.location = std::string_view(
            location,
            static_cast<std::size_t>(fmt::format_to_n(location, sizeof location, "{}", stored.location).out - location));
        row.module_number = stored.module_number;
        row.procedure_number = stored.procedure_number;
        row.procedure = old.texts.at(stored.procedure);
        row.language_code = rule.language_code;
        row.language = language_display_name(rule.language_code);
        row.rule = std::string_view(
            identifier, static_cast<std::size_t>(
                            fmt::format_to_n(identifier, sizeof identifier, "{} {}", rule.number, rule.letter).out -
                            identifier));
        const auto in_new = new_rules.find(rule.id);
        row.rule_index = in_new != new_rules.end() ? in_new->second : query.rules().size();
        row.rule_id = &rule.id;
        row.rule_text = rule.text;
        row.extra_text = rule.extra_text;
        row.default_level = rule.default_level;
        row.level = stored.level;
        if (stored.in_model >= 0) row.in_model = stored.in_model == 1;
        row.guideline = old.texts.at(stored.guideline);
        row.fingerprint = stored.fingerprint;
        row.novelty = Novelty::absent;
        marks.mark(row);
        writer->row(row);
        progress.step();
    }
    writer->end();
    progress.clear();
    marks.finish();
    out.finish();
    if (fail_on && gate_count > 0) {
        std::cerr << fmt::format("glh: gate --fail-on-new {}: {} new {} at {} or above\n", level_name(*fail_on),
                                 gate_count, gate_count == 1 ? "violation" : "violations", level_name(*fail_on));
        return kExitGateFailed;
    }
    return kExitOk;
}

}  // namespace glh::tool
