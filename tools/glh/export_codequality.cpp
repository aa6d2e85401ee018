// Code quality: the JSON array of issues that GitLab's code-quality report
// reads: description, check_name, fingerprint, severity and location (path
// and first line). Written as the violations come.
#include "exporters.h"

namespace glh::tool {

namespace {

// GitLab's severities by level: Mandatory, Optional, Informational, Checking.
const char* severity(int level) {
    switch (level) {
        case 1:
            return "critical";
        case 2:
            return "major";
        case 3:
            return "minor";
        default:
            return "info";
    }
}

class CodeQualityWriter : public ViolationWriter {
public:
    CodeQualityWriter(const ViolationQuery& query, Output& out, const ExportOptions& options)
        : query_(query), out_(out), options_(options) {}

    void begin() override { out_.write("["); }

    void row(const ViolationRow& v) override {
        // What is deviated is accepted, and a fixed violation is not there.
        if (v.deviation != nullptr || v.novelty == Novelty::absent) return;
        auto& b = out_.buffer();
        if (count_ == 0 || v.path != paths_.source) {
            paths_.source.assign(v.path.data(), v.path.size());
            paths_.path = report_path(v.path, options_.source_root);
        }
        const std::string& path = paths_.path;
        out_.write(count_ == 0 ? "\n  {\"description\": " : ",\n  {\"description\": ");
        const std::string guideline = guideline_label(query_, v);
        std::string description = guideline.empty() ? fmt::format("{}: {}", v.rule, v.rule_text)
                                                    : fmt::format("{} ({}): {}", v.rule, guideline, v.rule_text);
        if (!v.procedure.empty()) description += fmt::format(" (in {})", v.procedure);
        append_json_string(b, description);
        out_.write(", \"check_name\": ");
        append_json_string(b, *v.rule_id);
        out_.write(", \"fingerprint\": ");
        append_json_string(b, v.fingerprint.hex());
        out_.print(", \"severity\": \"{}\", \"location\": {{\"path\": ", severity(v.level));
        append_json_string(b, path);
        // GitLab needs a line; one that is not known is given as line 1.
        out_.print(", \"lines\": {{\"begin\": {}}}}}}}", v.line > 0 ? v.line : 1);
        ++count_;
        out_.maybe_flush();
    }

    void end() override { out_.write(count_ == 0 ? "]\n" : "\n]\n"); }

private:
    const ViolationQuery& query_;
    Output& out_;
    const ExportOptions& options_;
    std::uint64_t count_ = 0;
    ReportPathCache paths_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_codequality_writer(ViolationQuery& query, Output& out, const ExportOptions& options) {
    return std::make_unique<CodeQualityWriter>(query, out, options);
}

}  // namespace glh::tool
