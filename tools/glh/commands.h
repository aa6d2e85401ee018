// The subcommands of the glh tool. Each adds itself to the application and
// runs when it was chosen; a run returns the process exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <optional>
#include <string>

namespace glh::tool {

// glh build IN.json OUT.glh
struct BuildOptions {
    std::string input;
    std::string output;
};
CLI::App* add_build_command(CLI::App& app, BuildOptions& options);
int run_build(const BuildOptions& options, std::ostream& err);

// glh dump FILE.glh [--repository TAG[:SET]] [--library NAME]
struct DumpOptions {
    std::string file;
    std::optional<std::string> repository;
    std::optional<std::string> library;
};
CLI::App* add_dump_command(CLI::App& app, DumpOptions& options);
int run_dump(const DumpOptions& options, std::ostream& out, std::ostream& err);

}  // namespace glh::tool
