// CSV (RFC 4180): one header row with stable column names, then one record
// per violation, lines ended by CRLF.
#include "exporters.h"

namespace glh::tool {

namespace {

constexpr const char* kColumns[] = {"set",      "file",     "include_file", "line",          "location",
                                    "module",   "procedure_number", "procedure", "language", "rule",
                                    "rule_id",  "rule_text", "extra_text",   "default_level", "level",
                                    "level_name", "model",  "in_model"};

class CsvWriter : public ViolationWriter {
public:
    CsvWriter(ViolationQuery& query, Output& out) : query_(query), out_(out) {}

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
        const auto field = [&](std::string_view text) {
            append_csv_field(b, text);
            b.push_back(',');
        };
        const auto number = [&](long long value) { fmt::format_to(std::back_inserter(b), "{},", value); };
        field(v.set);
        field(v.file);
        field(v.include_file);
        if (v.line > 0) {
            number(v.line);
        } else {
            b.push_back(',');
        }
        field(v.location);
        number(v.module_number);
        number(v.procedure_number);
        field(v.procedure);
        field(v.language);
        field(v.rule);
        field(*v.rule_id);
        field(v.rule_text);
        field(v.extra_text);
        number(v.default_level);
        number(v.level);
        field(level_name(v.level));
        field(query_.has_model() ? std::string_view(query_.model()) : std::string_view());
        if (v.in_model) b.append(std::string_view(*v.in_model ? "true" : "false"));
        out_.write("\r\n");
    }

    void end() override {}

private:
    ViolationQuery& query_;
    Output& out_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_csv_writer(ViolationQuery& query, Output& out, const ExportOptions&) {
    return std::make_unique<CsvWriter>(query, out);
}

}  // namespace glh::tool
