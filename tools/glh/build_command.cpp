// glh build: writes a GLH file from its JSON description
// (docs/glh-json-format.md).
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "commands.h"
#include "tool_output.h"
#include "writer/glh_writer.h"

namespace glh::tool {

// Registers "build" with two required positional arguments, input first and output second, so
// CLI11 rejects a call that lacks either before run_build is reached.
CLI::App* add_build_command(CLI::App& app, BuildOptions& options) {
    CLI::App* command = app.add_subcommand("build", "Write a GLH file from a JSON description");
    command->add_option("input", options.input, "JSON description")->required();
    command->add_option("output", options.output, "GLH file to write (replaced if present)")->required();
    return command;
}

// Each failure writes one "glh: ..." line to err and returns 1. The whole JSON is parsed in memory
// before write_glh_file is called, so a file that cannot be read or is not valid JSON never
// reaches the writer.
int run_build(const BuildOptions& options, std::ostream& err) {
    std::ifstream in(options.input);
    if (!in) {
        err << "glh: cannot read " << options.input << "\n";
        return 1;
    }
    nlohmann::json description;
    try {
        description = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        err << "glh: " << options.input << ": invalid JSON: " << e.what() << "\n";
        return 1;
    }
    std::string error;
    if (!write_glh_file(description, options.output, &error)) {
        err << "glh: " << printable(options.input) << ": " << printable(error) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace glh::tool
