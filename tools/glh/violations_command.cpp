// glh violations: the violations of a set (or of each file of the first
// set) with every filter the library has, in one of six formats.
#include "commands.h"
#include "exporters.h"

namespace glh::tool {

namespace {

const std::vector<std::string> kSarifLevels = {"none", "note", "warning", "error"};

// Checks and stores each --sarif-level mapping, throwing ToolError on the first bad one, so an
// invalid option stops the command before any output is opened. Later mappings for the same level
// overwrite earlier ones.
void apply_sarif_levels(const std::vector<std::string>& mappings, ExportOptions& options) {
    for (const std::string& mapping : mappings) {
        // With no '=', equals is npos: the whole text is parsed as the level and the SARIF value
        // is empty, e.g. "mandatory" alone gives sarif "", which is not in kSarifLevels and is
        // rejected.
        const std::size_t equals = mapping.find('=');
        const auto level = parse_level(mapping.substr(0, equals));
        const std::string sarif = equals == std::string::npos ? "" : mapping.substr(equals + 1);
        if (!level || std::find(kSarifLevels.begin(), kSarifLevels.end(), sarif) == kSarifLevels.end()) {
            throw ToolError(fmt::format("--sarif-level {}: expected LEVEL=error, warning, note or none",
                                        printable(mapping)));
        }
        // The parsed level is treated as one-based, so the first level fills slot 0 of
        // sarif_levels.
        options.sarif_levels[static_cast<std::size_t>(*level - 1)] = sarif;
    }
}

}  // namespace

CLI::App* add_violations_command(CLI::App& app, ViolationsOptions& options) {
    CLI::App* command = app.add_subcommand("violations", "List or export the violations of a GLH file");
    add_query_options(*command, options.query);
    command->add_option("--format", options.format, "text, csv, json, sarif, markdown or codequality")
        ->check(CLI::IsMember({"text", "csv", "json", "sarif", "markdown", "codequality"}));
    command->add_option("-o,--output", options.output, "Write to this file instead of the standard output");
    command->add_option("--source-root", options.source_root,
                        "Paths in sarif and codequality output relative to this directory");
    // Without extra args, each use of --sarif-level takes exactly one LEVEL=VALUE, so several
    // mappings need the option repeated.
    command
        ->add_option("--sarif-level", options.sarif_levels,
                        "SARIF level of a level, LEVEL=error|warning|note|none (repeatable; default "
                        "mandatory=error, optional=warning, informational=note, checking=note)")
        ->allow_extra_args(false);
    command->add_flag("--csv-raw", options.csv_raw,
                      "CSV cells as stored: no leading ' before a text a spreadsheet would run as a formula "
                      "(one starting with =, +, -, @, a tab or a carriage return)");
    add_mark_options(*command, options.marks);
    command->add_option("--max-results", options.max_results,
                        "SARIF: keep at most this many results, the most severe first (default 25000, what GitHub "
                        "code scanning takes in a run; 0 keeps all)");
    // Accepts limits from 2048 bytes up to 1 << 30, i.e. 1073741824 bytes.
    command->add_option("--markdown-limit", options.markdown_limit, "Bytes of markdown output before it is cut")
        ->check(CLI::Range(2048, 1 << 30));
    command->footer(
        "Examples:\n"
        "  glh violations results.glh\n"
        "  glh violations results.glh --set demo --rule \"12 S\" --format csv -o violations.csv\n"
        "  glh violations results.glh --format csv --csv-raw -o violations.csv\n"
        "  glh violations results.glh --model MISRA-C:2004 --min-level optional\n"
        "  glh violations results.glh --format sarif --source-root . -o results.sarif\n"
        "  glh violations results.glh --baseline .glh-baseline.json --deviations deviations.toml");
    return command;
}

// Builds the export settings, then the query, marks and output, then the writer for the chosen
// format, and streams every query row through the writer.
int run_violations(const ViolationsOptions& options) {
    ExportOptions export_options;
    export_options.source_root = options.source_root;
    export_options.markdown_limit = options.markdown_limit;
    export_options.max_results = options.max_results;
    export_options.csv_raw = options.csv_raw;
    export_options.each_file = options.query.each_file;
    apply_sarif_levels(options.sarif_levels, export_options);

    RowMarks marks(options.marks);
    QueryOptions query_options = options.query;
    // Fingerprints are only requested when something uses them: baseline comparison in the marks,
    // or the sarif and codequality writers.
    query_options.fingerprints = marks.has_baseline() || options.format == "sarif" || options.format == "codequality";
    ViolationQuery query(query_options);
    if (query.has_model()) query.level_descriptions();  // the model at analysis is known before the first row
    // Marks are resolved against the configured query before any row is produced, so mark() can
    // run on each row during query.run.
    marks.resolve(query);
    export_options.compared = marks.has_baseline();
    Output out(options.output, {options.query.file, options.marks.baseline, options.marks.deviations});
    // Colour is only used for text written to a terminal; any NO_COLOR value, even an empty one,
    // turns it off.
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
    } else if (options.format == "codequality") {
        writer = make_codequality_writer(query, out, export_options);
    } else {
        // Any other format value, text included, falls through to the text writer.
        writer = make_text_writer(query, out, export_options);
    }
    Progress progress("violations");
    writer->begin();
    // Rows reach the writer in the order the query yields them, between begin() and end().
    query.run([&](const ViolationRow& row) {
        if (marks.any()) {
            // The row is copied only when marks are active, so the unmarked path passes the
            // query's row straight through.
            ViolationRow marked = row;
            marks.mark(marked);
            writer->row(marked);
        } else {
            writer->row(row);
        }
        progress.step();
    });
    // The writer is ended before the progress line is cleared and before marks and output are
    // finished, so its closing content is written before out.finish().
    writer->end();
    progress.clear();
    marks.finish();
    out.finish();
    return 0;
}

}  // namespace glh::tool
