// glh rules: the rule catalogue of each language of a GLH file, with each
// rule's default level and the models it belongs to with its level there.
#include <nlohmann/json.hpp>

#include "commands.h"
#include "config/language_names.h"
#include "tool_output.h"

namespace glh::tool {

CLI::App* add_rules_command(CLI::App& app, ListOptions& options) {
    CLI::App* command = app.add_subcommand("rules", "List the rule catalogue per language");
    command->add_option("file", options.file, "GLH file")->required();
    command->add_option("--language", options.language, "Only this language (C, C++, Java, ... or cpp, cs, ...)");
    command->add_option("--format", options.format, "text or json")->check(CLI::IsMember({"text", "json"}));
    command->footer("Examples:\n  glh rules results.glh\n  glh rules results.glh --language C++ --format json");
    return command;
}

int run_rules(const ListOptions& options) {
    const AnalysisFile file(options.file);
    std::vector<int> codes = file.language_codes();
    if (options.language) {
        const auto code = parse_language(*options.language);
        if (!code) throw ToolError(fmt::format("unknown language \"{}\"", one_line(*options.language)));
        codes = {*code};
    }
    Output out("");
    nlohmann::json languages = nlohmann::json::array();
    for (int code : codes) {
        const std::vector<CatalogueRule> rules = file.rules(code);
        nlohmann::json listed = nlohmann::json::array();
        if (options.format == "text") {
            out.print("{} ({} {})\n", language_display_name(code), rules.size(), rules.size() == 1 ? "rule" : "rules");
        }
        for (const CatalogueRule& rule : rules) {
            nlohmann::json models = nlohmann::json::array();
            std::string model_text;
            for (const std::string& model : file.models()) {
                if (!AnalysisFile::rule_in_model(rule, model)) continue;
                const int level = AnalysisFile::rule_level(rule, model);
                models.push_back({{"model", model}, {"level", level}, {"level_name", level_name(level)}});
                model_text += fmt::format("{}{} {}", model_text.empty() ? "" : ", ", model, level_name(level));
            }
            if (options.format == "text") {
                out.print("  {:<7} {:<14} {}\n", rule.identifier, level_name(rule.default_level), rule.text);
                if (!model_text.empty()) out.print("  {:<7} {:<14} models: {}\n", "", "", model_text);
            } else {
                listed.push_back({{"rule", rule.identifier},
                                  {"rule_id", rule.id},
                                  {"text", rule.text},
                                  {"extra_text", rule.extra_text},
                                  {"default_level", rule.default_level},
                                  {"default_level_name", level_name(rule.default_level)},
                                  {"models", models}});
            }
        }
        if (options.format == "json") {
            languages.push_back(
                {{"language", language_display_name(code)}, {"language_code", code}, {"rules", listed}});
        }
    }
    if (options.format == "json") {
        const nlohmann::json document = {{"schema", "glh-rules"}, {"schema_version", 1}, {"languages", languages}};
        out.write(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        out.write("\n");
    }
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
