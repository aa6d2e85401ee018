// The glh tool's command line, parsed and run; what main() calls. Kept
// apart from main() so that tests can run the tool in their own process.
#include "tool_main.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "commands.h"
#include "tool_output.h"

namespace glh::tool {

namespace {

// Registers nine subcommands, each bound to its own options struct, parses the command line, then
// runs the one subcommand that was given. require_subcommand(1) makes the parser demand exactly
// one.
int run(int argc, char** argv) {
    CLI::App app{"glh: read and write GLH analysis result files"};
    app.require_subcommand(1);
    app.footer("Exit codes: 0 ok, 1 error, 2 a gate failed (glh summary --fail-on, glh diff --fail-on-new).");
    app.set_version_flag("--version", std::string("glh ") + GLH_TOOL_VERSION, "Print the version and exit");

    BuildOptions build;
    DumpOptions dump;
    ListOptions files;
    ListOptions rules;
    ListOptions models;
    ViolationsOptions violations;
    SummaryOptions summary;
    BaselineOptions baseline;
    DiffOptions diff;
    // The options structs are passed by reference to the add_* functions and are read by the run_*
    // functions after parsing, so they must live for the whole of run().
    CLI::App* build_command = add_build_command(app, build);
    CLI::App* dump_command = add_dump_command(app, dump);
    CLI::App* files_command = add_files_command(app, files);
    CLI::App* rules_command = add_rules_command(app, rules);
    CLI::App* models_command = add_models_command(app, models);
    CLI::App* violations_command = add_violations_command(app, violations);
    CLI::App* summary_command = add_summary_command(app, summary);
    CLI::App* baseline_command = add_baseline_command(app, baseline);
    CLI::App* diff_command = add_diff_command(app, diff);

    try {
        // CLI11 reports help and version requests as exceptions. app.exit prints the requested
        // text and returns its exit code.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Any other parse error is one line, run through printable() because it can quote
        // arguments from the command line.
        std::cerr << "glh: " << printable(e.what()) << " (see glh --help)\n";
        return kExitError;
    }

    // Only one subcommand can be parsed, so the order of these checks does not change which one
    // runs.
    if (build_command->parsed()) return run_build(build, std::cerr);
    if (dump_command->parsed()) return run_dump(dump, std::cout, std::cerr);
    if (files_command->parsed()) return run_files(files);
    if (rules_command->parsed()) return run_rules(rules);
    if (models_command->parsed()) return run_models(models);
    if (violations_command->parsed()) return run_violations(violations);
    if (summary_command->parsed()) return run_summary(summary);
    if (baseline_command->parsed()) return run_baseline(baseline);
    if (diff_command->parsed()) return run_diff(diff);
    return kExitError;
}

}  // namespace

// Wraps run() so that no exception leaves the tool. Every failure ends as one line on the standard
// error stream and kExitError.
int tool_main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const ToolError& e) {
        // Messages name texts of the file and of the command line; whatever
        // they hold, the line reaches the terminal as one printable line.
        std::cerr << "glh: " << printable(e.what()) << "\n";
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so it must be caught first. Its fixed
        // message needs no formatting.
        std::cerr << "glh: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "glh: " << printable(e.what()) << "\n";
    } catch (...) {
        std::cerr << "glh: unexpected failure\n";
    }
    return kExitError;
}

}  // namespace glh::tool
