// glh: command-line tool over GLH files.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"glh: read and write GLH analysis result files"};
    app.require_subcommand(1);

    glh::tool::BuildOptions build;
    glh::tool::DumpOptions dump;
    CLI::App* build_command = glh::tool::add_build_command(app, build);
    CLI::App* dump_command = glh::tool::add_dump_command(app, dump);

    CLI11_PARSE(app, argc, argv);

    if (build_command->parsed()) return glh::tool::run_build(build, std::cerr);
    if (dump_command->parsed()) return glh::tool::run_dump(dump, std::cout, std::cerr);
    return 1;
}
