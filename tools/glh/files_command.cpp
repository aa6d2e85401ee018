// glh files: the analysed sets of a GLH file and the files of each, with
// module number and language.
#include "commands.h"
#include "config/language_names.h"
#include "tool_output.h"

namespace glh::tool {

// The positional file is required, and --format accepts only text or json.
CLI::App* add_files_command(CLI::App& app, ListOptions& options) {
    CLI::App* command = app.add_subcommand("files", "List the analysed sets and their files");
    command->add_option("file", options.file, "GLH file")->required();
    command->add_option("--format", options.format, "text or json")->check(CLI::IsMember({"text", "json"}));
    command->footer("Example:\n  glh files results.glh");
    return command;
}

// Both formats walk the same sets and files in file order. JSON nests the files under their set,
// while text writes one header with a count and a column line per set.
int run_files(const ListOptions& options) {
    const AnalysisFile file(options.file);
    Output out("");
    if (options.format == "json") {
        JsonStream json(out);
        json.begin_object().member("schema", "glh-files").member("schema_version", 1);
        json.key("sets").begin_array();
        for (const AnalysedSet& set : file.sets()) {
            json.begin_object().member("set", set.name).key("files").begin_array();
            for (const file_node& node : set.files) {
                json.begin_object()
                    .member("file", node.file_name)
                    .member("module", node.module_number)
                    .member("language_code", node.language_code)
                    .member("language", language_display_name(node.language_code))
                    .end_object();
            }
            json.end_array().end_object();
        }
        json.end_array().end_object().finish();
    } else {
        for (const AnalysedSet& set : file.sets()) {
            // Example: a set "app" with one file prints "set app (1 file)"; with three it prints
            // "(3 files)".
            out.print("set {} ({} {})\n", shown(set.name), set.files.size(), set.files.size() == 1 ? "file" : "files");
            out.print("  {:>6}  {:<10}  {}\n", "module", "language", "file");
            for (const file_node& node : set.files) {
                // language_display_name turns the stored language code into the shown name, in
                // both formats.
                out.print("  {:>6}  {:<10}  {}\n", node.module_number, language_display_name(node.language_code),
                          shown(node.file_name));
            }
        }
        // Only the text form says so; JSON gives an empty "sets" array instead.
        if (file.sets().empty()) out.write("no analysed sets\n");
    }
    out.finish();
    return kExitOk;
}

}  // namespace glh::tool
