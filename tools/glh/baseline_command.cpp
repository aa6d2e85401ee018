// glh baseline: the fingerprints of a run's violations, written to a file
// kept in the repository, so that later runs (--baseline) show and gate
// only what is new.
#include "baseline.h"
#include "commands.h"
#include "exporters.h"

namespace glh::tool {

CLI::App* add_baseline_command(CLI::App& app, BaselineOptions& options) {
    CLI::App* command = app.add_subcommand("baseline", "Write the fingerprints of the violations to a baseline file");
    add_query_options(*command, options.query);
    command->add_option("-o,--output", options.output, "Write to this file instead of the standard output");
    command->footer(
        "The same results always give the same bytes: entries are sorted by path, procedure, rule and fingerprint.\n"
        "Examples:\n"
        "  glh baseline results.glh -o .glh-baseline.json\n"
        "  glh summary results.glh --baseline .glh-baseline.json --fail-on mandatory");
    return command;
}

int run_baseline(const BaselineOptions& options) {
    QueryOptions query_options = options.query;
    query_options.fingerprints = true;
    ViolationQuery query(query_options);
    if (query.has_model()) query.level_descriptions();
    std::vector<BaselineEntry> entries;
    Progress progress("violations");
    query.run([&](const ViolationRow& v) {
        entries.push_back({v.fingerprint, *v.rule_id, std::string(v.identity_path), std::string(v.procedure)});
        progress.step();
    });
    progress.clear();
    Output out(options.output, {options.query.file});
    write_baseline(entries, query.set_name(), out);
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
