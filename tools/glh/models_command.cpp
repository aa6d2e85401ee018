// glh models: the models of a GLH file, the model at analysis and the four
// level descriptions of each model.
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

namespace {

// Opens a fresh Reader on the file for one set or file name and asks it for the model used at
// analysis. The buffer starts zeroed, so if nothing is written the result is the empty string,
// shown later as "none" or null. check_reads raises any read failure before the value is returned.
std::string model_at_analysis(const AnalysisFile& file, const std::string& set_or_file) {
    Reader reader;
    reader.init_for_file(file.path().c_str(), set_or_file.c_str());
    char model[GLHREADER_MODEL_NAME_SIZE] = {};
    reader.get_model_at_analysis(model);
    check_reads(reader, file.path());
    return model;
}

}  // namespace

int run_models(const ListOptions& options) {
    const AnalysisFile file(options.file);
    // The model at analysis goes by language: that of the first set, read
    // as a whole, and that of each of its files.
    const std::string set_name = file.sets().empty() ? "" : file.sets().front().name;
    // With no sets, the empty name is what the reader is opened with.
    const std::string set_model = model_at_analysis(file, set_name);
    std::vector<std::pair<std::string, std::string>> file_models;
    // Per-file models are listed only for the first set; other sets are not read here.
    if (!file.sets().empty()) {
        for (const file_node& node : file.sets().front().files) {
            file_models.emplace_back(node.file_name, model_at_analysis(file, node.file_name));
        }
    }
    // A separate reader, opened on the first set, serves the level descriptions of every model
    // below.
    Reader reader;
    reader.init_for_file(file.path().c_str(), set_name.c_str());
    check_reads(reader, file.path());

    Output out("");
    // Text writes the analysis section here, and its model blocks come from the shared loop below.
    if (options.format == "text") {
        out.write("Model at analysis\n");
        out.print("  set {:<20} {}\n", shown(set_name), shown(set_model.empty() ? "none" : set_model));
        for (const auto& [name, model] : file_models) {
            out.print("  {:<24} {}\n", shown(name), shown(model.empty() ? "none" : model));
        }
        if (file.models().empty()) out.write("\nNo models\n");
    }
    // Built for both formats but written to only when the format is json. The JSON object is
    // opened here, and its "models" array is left open for the loop.
    JsonStream json(out);
    if (options.format == "json") {
        json.begin_object().member("schema", "glh-models").member("schema_version", 1);
        json.key("model_at_analysis").begin_object().member("set", set_name).key("model").text_or_null(set_model);
        json.key("files").begin_array();
        for (const auto& [name, model] : file_models) {
            json.begin_object().member("file", name).key("model").text_or_null(model).end_object();
        }
        json.end_array().end_object();
        json.key("models").begin_array();
    }
    for (const std::string& model : file.models()) {
        // The descriptions are indexed by level minus one, with one entry for each level 1 to
        // kLevelCount.
        const std::vector<std::string> descriptions = AnalysisFile::level_descriptions(reader, model);
        check_reads(reader, file.path());
        if (options.format == "text") {
            out.print("\n{}\n", shown(model));
            for (int level = 1; level <= kLevelCount; ++level) {
                out.print("  {} {:<14} {}\n", level, level_name(level),
                          shown(descriptions[static_cast<std::size_t>(level - 1)]));
            }
            // Skips the JSON writing for text.
            continue;
        }
        json.begin_object().member("model", model).key("levels").begin_array();
        for (int level = 1; level <= kLevelCount; ++level) {
            json.begin_object()
                .member("level", level)
                .member("name", level_name(level))
                .member("description", descriptions[static_cast<std::size_t>(level - 1)])
                .end_object();
        }
        json.end_array().end_object();
    }
    // Closes the "models" array and the top object opened before the loop.
    if (options.format == "json") json.end_array().end_object().finish();
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
