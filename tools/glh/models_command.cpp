// glh models: the models of a GLH file, the model at analysis and the four
// level descriptions of each model.
#include <nlohmann/json.hpp>

#include "commands.h"
#include "glhreader.h"
#include "tool_output.h"

namespace glh::tool {

CLI::App* add_models_command(CLI::App& app, ListOptions& options) {
    CLI::App* command = app.add_subcommand("models", "List the models, the model at analysis and level descriptions");
    command->add_option("file", options.file, "GLH file")->required();
    command->add_option("--format", options.format, "text or json")->check(CLI::IsMember({"text", "json"}));
    command->footer("Example:\n  glh models results.glh");
    return command;
}

int run_models(const ListOptions& options) {
    const AnalysisFile file(options.file);
    Reader reader;
    reader.init_for_file(file.path().c_str(), file.sets().empty() ? "" : file.sets().front().name.c_str());
    char analysis_model[GLHREADER_MODEL_NAME_SIZE] = {};
    reader.get_model_at_analysis(analysis_model);

    Output out("");
    nlohmann::json models = nlohmann::json::array();
    if (options.format == "text") {
        out.print("Model at analysis: {}\n", analysis_model[0] != '\0' ? analysis_model : "none");
        if (file.models().empty()) out.write("No models\n");
    }
    for (const std::string& model : file.models()) {
        const std::vector<std::string> descriptions = AnalysisFile::level_descriptions(reader, model);
        if (options.format == "text") {
            out.print("\n{}\n", model);
            for (int level = 1; level <= kLevelCount; ++level) {
                out.print("  {} {:<14} {}\n", level, level_name(level), descriptions[static_cast<std::size_t>(level - 1)]);
            }
            continue;
        }
        nlohmann::json levels = nlohmann::json::array();
        for (int level = 1; level <= kLevelCount; ++level) {
            levels.push_back({{"level", level},
                              {"name", level_name(level)},
                              {"description", descriptions[static_cast<std::size_t>(level - 1)]}});
        }
        models.push_back({{"model", model}, {"levels", levels}});
    }
    if (options.format == "json") {
        const nlohmann::json document = {
            {"schema", "glh-models"},
            {"schema_version", 1},
            {"model_at_analysis", analysis_model[0] != '\0' ? nlohmann::json(analysis_model) : nlohmann::json()},
            {"models", models}};
        out.write(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        out.write("\n");
    }
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
