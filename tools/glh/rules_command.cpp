// glh rules: the rule catalogue of each language of a GLH file, with each
// rule's default level and the models it belongs to with its level there.
#include "commands.h"
#include "violation_query.h"
#include "config/language_names.h"
#include "tool_output.h"

namespace glh::tool {

// --language is optional; without it, every language found in the file is listed.
CLI::App* add_rules_command(CLI::App& app, ListOptions& options) {
    CLI::App* command = app.add_subcommand("rules", "List the rule catalogue per language");
    command->add_option("file", options.file, "GLH file")->required();
    command->add_option("--language", options.language, "Only this language (C, C++, Java, ... or cpp, cs, ...)");
    command->add_option("--format", options.format, "text or json")->check(CLI::IsMember({"text", "json"}));
    command->footer("Examples:\n  glh rules results.glh\n  glh rules results.glh --language C++ --format json");
    return command;
}

// For each language, every catalogue rule is listed, and every model of the file is checked
// against it. Only the models the rule belongs to are reported, each with the rule's level and
// guideline there.
int run_rules(const ListOptions& options) {
    const AnalysisFile file(options.file);
    std::vector<int> codes = file.language_codes();
    // An explicit language replaces the file's list with that single code.
    if (options.language) {
        const auto code = parse_language(*options.language);
        // An unparsable name ends the run before any output.
        if (!code) throw ToolError(fmt::format("unknown language \"{}\"", printable(*options.language)));
        codes = {*code};
    }
    Output out("");
    JsonStream json(out);
    const bool as_json = options.format == "json";
    // Text and JSON share one loop; as_json picks the writer for each step.
    if (as_json) json.begin_object().member("schema", "glh-rules").member("schema_version", 1).key("languages").begin_array();
    for (int code : codes) {
        const std::vector<CatalogueRule> rules = file.rules(code);
        if (as_json) {
            json.begin_object()
                .member("language", language_display_name(code))
                .member("language_code", code)
                .key("rules")
                .begin_array();
        } else {
            // Example: "C (1 rule)", or "C++ (12 rules)".
            out.print("{} ({} {})\n", language_display_name(code), rules.size(), rules.size() == 1 ? "rule" : "rules");
        }
        for (const CatalogueRule& rule : rules) {
            if (!as_json) {
                std::string model_text;
                // Builds one comma-separated line of "MODEL GUIDELINE LEVEL" entries; a model in
                // which the rule has no guideline gives "MODEL LEVEL". Example: "M1 2.1 mandatory,
                // M2 optional".
                for (const std::string& model : file.models()) {
                    if (!AnalysisFile::rule_in_model(rule, model)) continue;
                    const int level = AnalysisFile::rule_level(rule, model);
                    const std::string_view guideline = guideline_in_model(rule.model_text, model);
                    model_text += fmt::format("{}{}{}{} {}", model_text.empty() ? "" : ", ", shown(model),
                                              guideline.empty() ? "" : " ", shown(guideline), level_name(level));
                }
                out.print("  {:<7} {:<14} {}\n", shown(rule.identifier), level_name(rule.default_level),
                          shown(rule.text));
                // Printed under the rule, indented past the first two columns, and only when the
                // rule is in at least one model.
                if (!model_text.empty()) out.print("  {:<7} {:<14} models: {}\n", "", "", model_text);
                // Skips the JSON output below for text.
                continue;
            }
            json.begin_object()
                .member("rule", rule.identifier)
                .member("rule_id", rule.id)
                .member("text", rule.text)
                .member("extra_text", rule.extra_text)
                .member("default_level", rule.default_level)
                .member("default_level_name", level_name(rule.default_level))
                .key("models")
                .begin_array();
            for (const std::string& model : file.models()) {
                if (!AnalysisFile::rule_in_model(rule, model)) continue;
                const int level = AnalysisFile::rule_level(rule, model);
                json.begin_object()
                    .member("model", model)
                    .key("guideline")
                    .text_or_null(guideline_in_model(rule.model_text, model))
                    .member("level", level)
                    .member("level_name", level_name(level))
                    .end_object();
            }
            json.end_array().end_object();
        }
        // Closes this language's rules array and object.
        if (as_json) json.end_array().end_object();
    }
    if (as_json) json.end_array().end_object().finish();
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
