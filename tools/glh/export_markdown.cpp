// Markdown for a pull-request comment: a table of the violations per level,
// then a table of the violations, cut with a note once the report would
// pass its size limit. Only the rows that fit are kept while reading.
#include <array>

#include "exporters.h"

namespace glh::tool {

namespace {

class MarkdownWriter : public ViolationWriter {
public:
    MarkdownWriter(ViolationQuery& query, Output& out, const ExportOptions& options)
        : query_(query), out_(out), options_(options) {}

    void begin() override {}

    void row(const ViolationRow& v) override {
        if (v.level >= 1 && v.level <= kLevelCount) ++per_level_[static_cast<std::size_t>(v.level - 1)];
        ++count_;
        if (cut_) {
            ++left_out_;
            return;
        }
        std::string line = fmt::format(
            "| {} | {} | {} | {} | {} | {} |\n", markdown_cell(v.path), v.line > 0 ? std::to_string(v.line) : "",
            markdown_cell(v.rule), level_name(v.level), markdown_cell(v.procedure), markdown_cell(v.rule_text));
        // Room is kept for the summary above the rows and the note below.
        if (rows_.size() + line.size() + kReserve > options_.markdown_limit) {
            cut_ = true;
            ++left_out_;
            return;
        }
        rows_ += line;
    }

    void end() override {
        out_.print("### Analysis results: {}\n\n", markdown_cell(options_.each_file ? "each file" : query_.set_name()));
        if (const std::string model = query_.model_label(); !model.empty()) {
            out_.print("Levels in model **{}**.\n\n", markdown_cell(model));
        } else {
            out_.write("Levels are the rules' default levels.\n\n");
        }
        out_.write("| Level | Violations |\n|---|---:|\n");
        for (int level = 1; level <= kLevelCount; ++level) {
            out_.print("| {} | {} |\n", level_name(level), per_level_[static_cast<std::size_t>(level - 1)]);
        }
        out_.print("| **Total** | **{}** |\n", count_);
        if (count_ == 0) return;
        out_.write("\n| File | Line | Rule | Level | Procedure | Message |\n|---|---:|---|---|---|---|\n");
        out_.write(rows_);
        if (left_out_ > 0) {
            out_.print("\n_{} more {} not shown: the report is cut at {} bytes._\n", left_out_,
                       left_out_ == 1 ? "violation" : "violations", options_.markdown_limit);
        }
    }

private:
    static constexpr std::size_t kReserve = 1024;

    ViolationQuery& query_;
    Output& out_;
    const ExportOptions& options_;
    std::array<std::uint64_t, kLevelCount> per_level_ = {};
    std::uint64_t count_ = 0;
    std::uint64_t left_out_ = 0;
    bool cut_ = false;
    std::string rows_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_markdown_writer(ViolationQuery& query, Output& out,
                                                      const ExportOptions& options) {
    return std::make_unique<MarkdownWriter>(query, out, options);
}

}  // namespace glh::tool
