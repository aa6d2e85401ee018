// Text: the violations grouped by file as they come, one aligned line each,
// levels in colour on a terminal.
#include <array>

#include "deviations.h"
#include "exporters.h"

namespace glh::tool {

namespace {

// Levels 1 and 2 get their own ANSI colours; every other value, levels 3 and 4 included, falls to
// the default.
const char* level_colour(int level) {
    switch (level) {
        case 1:
            return "\033[31m";  // red
        case 2:
            return "\033[33m";  // yellow
        default:
            return "\033[36m";  // cyan
    }
}

// Writes each row as it arrives, with no buffering. A file header is written whenever the set or
// file differs from the previous row, so rows of one file that come apart get a second header.
class TextWriter : public ViolationWriter {
public:
    TextWriter(ViolationQuery& query, Output& out, const ExportOptions& options)
        : query_(query), out_(out), options_(options) {}

    void begin() override {}

    void row(const ViolationRow& v) override {
        // A header goes out for the first row and on any change of set or file; the blank line
        // goes only between sets. Example: rows (s1,a.c), (s1,b.c), (s2,a.c) give the headers a.c,
        // b.c, a blank line, then a.c again.
        if (count_ == 0 || v.set != set_ || v.file != file_) {
            if (v.set != set_) {
                set_ = std::string(v.set);
                if (count_ > 0) out_.write("\n");
            }
            file_ = std::string(v.file);
            out_.print("{}", shown(v.file));
            if (query_.has_model()) {
                out_.print("  (model: {})", shown(query_.model().empty() ? "none" : query_.model()));
            }
            out_.write("\n");
        }
        ++count_;
        if (options_.compared) {
            // An absent row is one only the earlier run has, so it is shown as "fixed" instead of
            // novelty_name's "absent".
            out_.print("  {:<9}", v.novelty == Novelty::absent ? "fixed" : novelty_name(v.novelty));
            ++per_state_[static_cast<std::size_t>(v.novelty)];
        }
        // A line number of 0 or less prints as "-".
        const std::string line = v.line > 0 ? std::to_string(v.line) : "-";
        const char* name = level_name(v.level);
        if (options_.colour) {
            // The escape code and the reset wrap the padded level name, so the visible column
            // widths match the uncoloured layout.
            out_.print("  {:>6}  {:<7} {}{:<13}\033[0m", line, shown(v.rule), level_colour(v.level), name);
        } else {
            out_.print("  {:>6}  {:<7} {:<13}", line, shown(v.rule), name);
        }
        out_.print(" {:<20} {}", shown(v.procedure.empty() ? "-" : v.procedure), shown(v.rule_text));
        if (!v.guideline.empty()) out_.print("  ({})", shown(guideline_label(query_, v)));
        // Only an explicit false prints; an empty optional prints nothing.
        if (v.in_model && !*v.in_model) out_.write("  (not in the model)");
        if (v.deviation != nullptr) {
            out_.print("  (deviated: {})", shown(v.deviation->id));
            ++deviated_;
        }
        if (!v.include_file.empty()) out_.print("  in {}", shown(v.include_file));
        out_.write("\n");
    }

    void end() override {
        if (count_ > 0) out_.write("\n");
        out_.print("{} {}", count_, count_ == 1 ? "violation" : "violations");
        if (options_.compared) {
            out_.print(" ({} new, {} unchanged", per_state_[static_cast<std::size_t>(Novelty::fresh)],
                       per_state_[static_cast<std::size_t>(Novelty::unchanged)]);
            // The fixed count appears only in diff mode, the one in which the earlier run's fixed
            // rows are handed in too.
            if (options_.diff) out_.print(", {} fixed", per_state_[static_cast<std::size_t>(Novelty::absent)]);
            out_.write(")");
        }
        if (deviated_ > 0) out_.print(", {} deviated", deviated_);
        const std::string model = query_.model_label();
        if (query_.has_model() && !model.empty()) out_.print(", levels in model {}", shown(model));
        if (query_.has_model() && model.empty()) out_.write(", no model at analysis: the rules' default levels");
        out_.write("\n");
    }

private:
    ViolationQuery& query_;
    Output& out_;
    const ExportOptions& options_;
    std::uint64_t count_ = 0;
    // Indexed by the Novelty value cast to size_t, and only counted when rows are compared.
    std::array<std::uint64_t, 4> per_state_ = {};  // by Novelty
    std::uint64_t deviated_ = 0;
    // Both start empty; the count_ test on the first row still forces a header even when that
    // row's set and file are empty.
    std::string set_;
    std::string file_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_text_writer(ViolationQuery& query, Output& out, const ExportOptions& options) {
    return std::make_unique<TextWriter>(query, out, options);
}

}  // namespace glh::tool
