// JSON: one document, schema "glh-violations" version 1 (docs/glh-tool.md).
// The violations array is written as the violations come; the count follows
// it.
#include "deviations.h"
#include "exporters.h"

namespace glh::tool {

namespace {

// Writes one JSON document in three steps: begin writes the header fields and opens the violations
// array, each row appends one violation object, and end closes the array and adds the model and
// count, so begin must come before any row and end must come last.
class JsonWriter : public ViolationWriter {
public:
    JsonWriter(ViolationQuery& query, Output& out, bool each_file) : query_(query), out_(out), each_file_(each_file) {}

    void begin() override {
        auto& b = out_.buffer();
        out_.print("{{\n  \"schema\": \"glh-violations\",\n  \"schema_version\": 1,\n"
                   "  \"tool\": {{\"name\": \"glh\", \"version\": \"{}\"}},\n  \"glh_file\": ",
                   GLH_TOOL_VERSION);
        append_json_string(b, query_.file().path());
        out_.write(",\n  \"set\": ");
        // With each_file_ set the export covers every file rather than one set, so "set" is null.
        if (each_file_) {
            out_.write("null");
        } else {
            append_json_string(b, query_.set_name());
        }
        // The violations array is left open here; row fills it and end closes it.
        out_.print(",\n  \"each_file\": {},\n  \"violations\": [", each_file_ ? "true" : "false");
    }

    void row(const ViolationRow& v) override {
        auto& b = out_.buffer();
        // Every field after "set" starts with ", ", because "set" is written first in each object,
        // without one.
        const auto text = [&](const char* name, std::string_view value) {
            fmt::format_to(std::back_inserter(b), ", \"{}\": ", name);
            append_json_string(b, value);
        };
        // An empty value is written as null, never as "".
        const auto optional_text = [&](const char* name, std::string_view value) {
            if (value.empty()) {
                fmt::format_to(std::back_inserter(b), ", \"{}\": null", name);
            } else {
                text(name, value);
            }
        };
        const auto number = [&](const char* name, long long value) {
            fmt::format_to(std::back_inserter(b), ", \"{}\": {}", name, value);
        };
        // count_ picks the separator: only the first object has no leading comma.
        out_.write(count_ == 0 ? "\n    {\"set\": " : ",\n    {\"set\": ");
        append_json_string(b, v.set);
        text("file", v.file);
        optional_text("include_file", v.include_file);
        // A line of zero or less is not known and is written as null.
        if (v.line > 0) {
            number("line", v.line);
        } else {
            out_.write(", \"line\": null");
        }
        text("location", v.location);
        number("module", v.module_number);
        number("procedure_number", v.procedure_number);
        optional_text("procedure", v.procedure);
        text("language", v.language);
        number("language_code", v.language_code);
        text("rule", v.rule);
        text("rule_id", *v.rule_id);
        text("rule_text", v.rule_text);
        text("extra_text", v.extra_text);
        number("default_level", v.default_level);
        number("level", v.level);
        text("level_name", level_name(v.level));
        // in_model is optional: when absent the field is null rather than false.
        out_.print(", \"in_model\": {}", v.in_model ? (*v.in_model ? "true" : "false") : "null");
        optional_text("guideline", v.guideline);
        // Through optional_text, a state whose name is empty comes out as null.
        optional_text("baseline_state", novelty_name(v.novelty));
        if (v.deviation != nullptr) {
            out_.write(", \"deviation\": {\"id\": ");
            append_json_string(b, v.deviation->id);
            out_.write(", \"justification\": ");
            append_json_string(b, v.deviation->justification);
            // The second brace closes the violation object as well as the deviation.
            out_.write("}}");
        } else {
            out_.write(", \"deviation\": null}");
        }
        ++count_;
        out_.maybe_flush();
    }

    void end() override {
        // With no rows the array closes right after "[", giving "[]"; otherwise "]" goes on its
        // own line.
        out_.write(count_ == 0 ? "],\n  \"model\": " : "\n  ],\n  \"model\": ");
        if (const std::string model = query_.model_label(); !model.empty()) {
            append_json_string(out_.buffer(), model);
        } else {
            out_.write("null");
        }
        // count_ is the number of row calls, so it matches the objects written.
        out_.print(",\n  \"count\": {}\n}}\n", count_);
    }

private:
    ViolationQuery& query_;
    Output& out_;
    bool each_file_;
    std::uint64_t count_ = 0;
};

}  // namespace

// Only each_file is taken from the options.
std::unique_ptr<ViolationWriter> make_json_writer(ViolationQuery& query, Output& out, const ExportOptions& options) {
    return std::make_unique<JsonWriter>(query, out, options.each_file);
}

}  // namespace glh::tool
