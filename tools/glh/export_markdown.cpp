// Markdown for a pull-request comment: a table of the violations per level
// (new, fixed and unchanged when compared with an earlier run; deviated when
// deviations are given), then a table of the violations (only the new ones
// when compared), most severe first, cut with a note once the report would
// pass its size limit. Only the rows that could fit are kept while reading.
#include <algorithm>
#include <array>

#include "exporters.h"

namespace glh::tool {

namespace {

// Writes nothing until end: row only counts violations by level and state and keeps table rows per
// level, and end writes the heading, the summary table and then the kept rows within
// markdown_limit.
class MarkdownWriter : public ViolationWriter {
public:
    MarkdownWriter(ViolationQuery& query, Output& out, const ExportOptions& options)
        : query_(query), out_(out), options_(options) {}

    void begin() override {}

    void row(const ViolationRow& v) override {
        // A level outside 1..kLevelCount is counted in slot 0, with the first level; for example,
        // level 7 lands in slot 0.
        const std::size_t level = v.level >= 1 && v.level <= kLevelCount ? static_cast<std::size_t>(v.level - 1) : 0;
        // Deviated violations are counted apart: they are never listed and are not in per_state_.
        if (v.deviation != nullptr) {
            ++deviated_[level];
            return;
        }
        // Indexed by the Novelty value, which must be below 4, the size of the inner array.
        ++per_state_[level][static_cast<std::size_t>(v.novelty)];
        // Compared with an earlier run, only the new violations are listed.
        if (options_.compared && v.novelty != Novelty::fresh) return;
        // listed_ counts every row that should be listed, kept or not, so end can tell how many
        // were not shown.
        ++listed_;
        std::string& rows = rows_[level];
        // Each level keeps what could fit; the most severe are shown first.
        if (rows.size() >= options_.markdown_limit) return;
        const std::string guideline = guideline_label(query_, v);
        // Cells: path, line (empty when not known), rule with its guideline in parentheses, level
        // name, procedure and message.
        fmt::format_to(std::back_inserter(rows), "| {} | {} | {}{} | {} | {} | {} |\n", markdown_cell(v.path),
                       v.line > 0 ? std::to_string(v.line) : "", markdown_cell(v.rule),
                       guideline.empty() ? "" : " (" + markdown_cell(guideline) + ")", level_name(v.level),
                       markdown_cell(v.procedure), markdown_cell(v.rule_text));
    }

    void end() override {
        out_.print("### {}: {}\n\n", options_.diff ? "Analysis changes" : "Analysis results",
                   markdown_cell(options_.each_file ? "each file" : query_.set_name()));
        if (const std::string model = query_.model_label(); !model.empty()) {
            out_.print("Levels in model **{}**.\n\n", markdown_cell(model));
        } else {
            out_.write("Levels are the rules' default levels.\n\n");
        }
        const auto state = [&](std::size_t level, Novelty novelty) {
            return per_state_[level][static_cast<std::size_t>(novelty)];
        };
        std::array<std::uint64_t, 4> totals = {};
        std::uint64_t deviated = 0;
        // The Deviated column appears only when at least one violation was deviated.
        const bool deviations = std::any_of(deviated_.begin(), deviated_.end(), [](auto n) { return n > 0; });
        // With diff the columns are New, Fixed and Unchanged; otherwise New and Known, where Known
        // shows the unchanged count.
        if (options_.compared) {
            out_.write(options_.diff ? "| Level | New | Fixed | Unchanged |" : "| Level | New | Known |");
            out_.write(deviations ? " Deviated |\n" : "\n");
            out_.write(options_.diff ? "|---|---:|---:|---:|" : "|---|---:|---:|");
            out_.write(deviations ? "---:|\n" : "\n");
        } else {
            out_.write(deviations ? "| Level | Violations | Deviated |\n|---|---:|---:|\n"
                                  : "| Level | Violations |\n|---|---:|\n");
        }
        for (std::size_t level = 0; level < kLevelCount; ++level) {
            // totals is summed by Novelty over all levels.
            for (std::size_t n = 0; n < totals.size(); ++n) totals[n] += per_state_[level][n];
            deviated += deviated_[level];
            out_.print("| {} |", level_name(static_cast<int>(level + 1)));
            if (options_.compared) {
                out_.print(" {} |", state(level, Novelty::fresh));
                if (options_.diff) out_.print(" {} |", state(level, Novelty::absent));
                out_.print(" {} |", state(level, Novelty::unchanged));
            } else {
                // Without a comparison every counted violation has the not_compared state.
                out_.print(" {} |", state(level, Novelty::not_compared));
            }
            if (deviations) out_.print(" {} |", deviated_[level]);
            out_.write("\n");
        }
        out_.write("| **Total** |");
        if (options_.compared) {
            out_.print(" **{}** |", totals[static_cast<std::size_t>(Novelty::fresh)]);
            if (options_.diff) out_.print(" **{}** |", totals[static_cast<std::size_t>(Novelty::absent)]);
            out_.print(" **{}** |", totals[static_cast<std::size_t>(Novelty::unchanged)]);
        } else {
            out_.print(" **{}** |", totals[static_cast<std::size_t>(Novelty::not_compared)]);
        }
        if (deviations) out_.print(" **{}** |", deviated);
        out_.write("\n");
        // With nothing to list, the report is the summary table alone.
        if (listed_ == 0) return;
        out_.print("\n{}| File | Line | Rule | Level | Procedure | Message |\n|---|---:|---|---|---|---|\n",
                   options_.compared ? "New violations, most severe first:\n\n" : "");
        // Room is kept for the summary above the rows and the note below.
        std::uint64_t shown = 0;
        // written counts only the bytes of rows; kReserve is held back for the heading, summary
        // and note, so with a limit of 65536 rows stop once written plus the next row would pass
        // 64512.
        std::size_t written = 0;
        // Levels are taken from slot 0 up, so the most severe rows come first.
        for (const std::string& rows : rows_) {
            std::size_t start = 0;
            while (start < rows.size()) {
                // Each kept row ends with '\n', so the find always succeeds here.
                const std::size_t end = rows.find('\n', start) + 1;
                if (written + (end - start) + kReserve > options_.markdown_limit) break;
                out_.write(std::string_view(rows).substr(start, end - start));
                written += end - start;
                start = end;
                ++shown;
            }
            // Once a row does not fit, the loop stops, so no less severe row appears after a cut
            // one.
            if (start < rows.size()) break;
        }
        // shown falls short of listed_ both for rows dropped in row and for rows cut here.
        if (shown < listed_) {
            out_.print("\n_{} more {} not shown: the report is cut at {} bytes._\n", listed_ - shown,
                       listed_ - shown == 1 ? "violation" : "violations", options_.markdown_limit);
        }
    }

private:
    static constexpr std::size_t kReserve = 1024;

    ViolationQuery& query_;
    Output& out_;
    const ExportOptions& options_;
    // The first index is the level slot; the second is the Novelty value.
    std::array<std::array<std::uint64_t, 4>, kLevelCount> per_state_ = {};  // by level, then Novelty
    std::array<std::uint64_t, kLevelCount> deviated_ = {};
    std::uint64_t listed_ = 0;
    // Table rows kept for each level slot, ready to write as they are.
    std::array<std::string, kLevelCount> rows_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_markdown_writer(ViolationQuery& query, Output& out,
                                                      const ExportOptions& options) {
    return std::make_unique<MarkdownWriter>(query, out, options);
}

}  // namespace glh::tool
