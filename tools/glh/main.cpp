// glh: command-line tool over GLH files.
#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    CLI::App app{"glh: read and write GLH analysis result files"};
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
