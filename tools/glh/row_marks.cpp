/*
 * Builds the marks put on a run's rows: the options naming a baseline and a deviations file,
 * reading both in the constructor, resolving the deviations against the query, and reporting
 * deviation warnings once every row is seen. Callers go through construct, resolve, mark for each
 * row, then finish. With --strict, resolve fails early on any problem except a deviation covering
 * nothing. That case is known only after the last row, so finish reports it, and finish fails on
 * any warning at all.
 */
#include "row_marks.h"

#include <iostream>

#include "tool_output.h"

namespace glh::tool {

void add_mark_options(CLI::App& command, MarkOptions& options, bool baseline) {
    if (baseline) {
        command.add_option("--baseline", options.baseline,
                           "Mark the violations of this baseline (glh baseline) as known; gates count only new ones");
    }
    command.add_option("--deviations", options.deviations,
                       "Mark the violations covered by the accepted deviations of this TOML file; gates leave them "
                       "out");
    command.add_flag("--strict", options.strict,
                     "Exit with code 1 when a deviation names an unknown rule, guideline or class, has expired or "
                     "covers nothing");
}

RowMarks::RowMarks(const MarkOptions& options) : strict_(options.strict) {
    if (!options.baseline.empty()) baseline_.emplace(read_baseline(options.baseline));
    if (!options.deviations.empty()) deviations_ = std::make_unique<Deviations>(options.deviations);
    // This is tested after both files are read, so a bad baseline path is reported before the
    // missing --deviations.
    if (options.strict && !deviations_) throw ToolError("--strict needs --deviations");
}

void RowMarks::resolve(const ViolationQuery& query) {
    if (!deviations_) return;
    deviations_->resolve(query, today_utc());
    if (strict_) {
        const std::vector<std::string> problems = deviations_->warnings();
        // Before the run, only what resolve found; covering nothing shows
        // at the end.
        for (const std::string& problem : problems) {
            // Selected by the warning's text, so this match depends on the wording Deviations
            // uses.
            if (problem.find("covers no violation") == std::string::npos) {
                throw ToolError(printable(problem) + " (--strict)");
            }
        }
    }
}

void RowMarks::finish() const {
    if (!deviations_) return;
    const std::vector<std::string> warnings = deviations_->warnings();
    for (const std::string& warning : warnings) std::cerr << "glh: warning: " << printable(warning) << "\n";
    if (strict_ && !warnings.empty()) {
        throw ToolError(fmt::format("{} deviation {} (--strict)", warnings.size(),
                                    warnings.size() == 1 ? "problem" : "problems"));
    }
}

}  // namespace glh::tool
