// glh files: the analysed sets of a GLH file and the files of each, with
// module number and language.
#include <nlohmann/json.hpp>

#include "commands.h"
#include "config/language_names.h"
#include "tool_output.h"

namespace glh::tool {

CLI::App* add_files_command(CLI::App& app, ListOptions& options) {
    CLI::App* command = app.add_subcommand("files", "List the analysed sets and their files");
    command->add_option("file", options.file, "GLH file")->required();
    command->add_option("--format", options.format, "text or json")->check(CLI::IsMember({"text", "json"}));
    command->footer("Example:\n  glh files results.glh");
    return command;
}

int run_files(const ListOptions& options) {
    const AnalysisFile file(options.file);
    Output out("");
    if (options.format == "json") {
        nlohmann::json sets = nlohmann::json::array();
        for (const AnalysedSet& set : file.sets()) {
            nlohmann::json files = nlohmann::json::array();
            for (const file_node& node : set.files) {
                files.push_back({{"file", node.file_name},
                                 {"module", node.module_number},
                                 {"language_code", node.language_code},
                                 {"language", language_display_name(node.language_code)}});
            }
            sets.push_back({{"set", set.name}, {"files", files}});
        }
        const nlohmann::json document = {{"schema", "glh-files"}, {"schema_version", 1}, {"sets", sets}};
        out.write(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        out.write("\n");
    } else {
        for (const AnalysedSet& set : file.sets()) {
            out.print("set {} ({} {})\n", set.name, set.files.size(), set.files.size() == 1 ? "file" : "files");
            out.print("  {:>6}  {:<10}  {}\n", "module", "language", "file");
            for (const file_node& node : set.files) {
                out.print("  {:>6}  {:<10}  {}\n", node.module_number, language_display_name(node.language_code),
                          node.file_name);
            }
        }
        if (file.sets().empty()) out.write("no analysed sets\n");
    }
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
