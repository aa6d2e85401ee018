// What a run's violations are marked with besides their own fields: known
// from a baseline, covered by an accepted deviation. Gates count only what
// is neither.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

#include "baseline.h"
#include "deviations.h"

namespace glh::tool {

struct MarkOptions {
    std::string baseline;    // empty: none
    std::string deviations;  // empty: none
    bool strict = false;     // a deviation problem ends the run with exit code 1
};

// Adds --deviations and --strict, and --baseline unless `baseline` is false.
void add_mark_options(CLI::App& command, MarkOptions& options, bool baseline = true);

// Whether a gate counts the violation: not known from the baseline or the
// old run, not in the old run only, not deviated.
inline bool gate_counts(const ViolationRow& row) {
    return row.deviation == nullptr && row.novelty != Novelty::unchanged && row.novelty != Novelty::absent;
}

class RowMarks {
public:
    // Reads the baseline and the deviations file, before any output.
    explicit RowMarks(const MarkOptions& options);

    bool any() const { return baseline_.has_value() || deviations_ != nullptr; }
    bool has_baseline() const { return baseline_.has_value(); }
    bool has_deviations() const { return deviations_ != nullptr; }
    const Deviations* deviations() const { return deviations_.get(); }

    // Resolves the deviations against the query's file; with --strict a
    // problem found there ends the run.
    void resolve(const ViolationQuery& query);

    // Marks a row of the run (its fingerprint is needed with a baseline).
    void mark(ViolationRow& row) {
        if (baseline_) {
            row.novelty = baseline_->take(row.identity_path, row.procedure, row.fingerprint) ? Novelty::unchanged
                                                                                             : Novelty::fresh;
        }
        if (deviations_) row.deviation = deviations_->covering(row);
    }

    // Writes the deviation warnings ("glh: warning: ...") to the standard
    // error stream; with --strict, any of them ends the run (ToolError).
    void finish() const;

private:
    bool strict_ = false;
    std::optional<Baseline> baseline_;
    std::unique_ptr<Deviations> deviations_;
};

}  // namespace glh::tool
