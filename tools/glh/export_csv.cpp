// CSV (RFC 4180): one header row with stable column names, then one record
// per violation, lines ended by CRLF. Texts of the file that a spreadsheet
// would run as a formula get a leading quote (not with --csv-raw); what the
// tool writes itself (numbers, rule ids, level names) never starts so.
#include "deviations.h"
#include "exporters.h"

namespace glh::tool {

namespace {

constexpr const char* kColumns[] = {"set",      "file",     "include_file", "line",          "location",
                                    "module",   "procedure_number", "procedure", "language", "rule",
                                    "rule_id",  "rule_text", "extra_text",   "default_level", "level",
                                    "level_name", "model",  "in_model",  "guideline",     "baseline_state",
                                    "deviation"};

class CsvWriter : public ViolationWriter {
public:
    CsvWriter(ViolationQuery& query, Output& out, const ExportOptions& options)
        : query_(query), out_(out), guard_(!options.csv_raw) {}

    void begin() override {
        bool first = true;
        for (const char* column : kColumns) {
            if (!first) out_.buffer().push_back(',');
            out_.buffer().append(std::string_view(column));
            first = false;
        }
        out_.write("\r\n");
    }

    void row(const ViolationRow& v) override {
        auto& b = out_.buffer();
        // A text the tool wrote, and a text of the file.
        const auto field = [&](std::string_view text) {
            append_csv_field(b, text);
            b.push_back(',');
        };
        const auto text = [&](std::string_view stored) {
            append_csv_field(b, stored, guard_);
            b.push_back(',');
        };
        const auto number = [&](long long value) { fmt::format_to(std::back_inserter(b), "{},", value); };
        text(v.set);
        text(v.file);
        text(v.include_file);
        if (v.line > 0) {
            number(v.line);
        } else {
            b.push_back(',');
        }
        field(v.location);
        number(v.module_number);
        number(v.procedure_number);
        text(v.procedure);
        field(v.language);
        field(v.rule);
        field(*v.rule_id);
        text(v.rule_text);
        text(v.extra_text);
        number(v.default_level);
        number(v.level);
        field(level_name(v.level));
        text(query_.has_model() ? std::string_view(query_.model()) : std::string_view());
        if (v.in_model) b.append(std::string_view(*v.in_model ? "true" : "false"));
        b.push_back(',');
        text(v.guideline);
        field(novelty_name(v.novelty));
        if (v.deviation != nullptr) append_csv_field(b, v.deviation->id, guard_);
        out_.write("\r\n");
    }

    void end() override {}

private:
    ViolationQuery& query_;
    Output& out_;
    bool guard_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_csv_writer(ViolationQuery& query, Output& out, const ExportOptions& options) {
    return std::make_unique<CsvWriter>(query, out, options);
}

}  // namespace glh::tool
