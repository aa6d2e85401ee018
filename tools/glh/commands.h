// The subcommands of the glh tool. Each adds itself to the application and
// runs when it was chosen; a run returns the process exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "row_marks.h"
#include "violation_query.h"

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

// glh files FILE: the sets and their files.
struct ListOptions {
    std::string file;
    std::string format = "text";
    std::optional<std::string> language;
};
CLI::App* add_files_command(CLI::App& app, ListOptions& options);
int run_files(const ListOptions& options);

// glh rules FILE [--language NAME]: the rule catalogue per language.
CLI::App* add_rules_command(CLI::App& app, ListOptions& options);
int run_rules(const ListOptions& options);

// glh models FILE: the models, the model at analysis, level descriptions.
CLI::App* add_models_command(CLI::App& app, ListOptions& options);
int run_models(const ListOptions& options);

// glh violations FILE [filters] [--format F] [-o OUT]
struct ViolationsOptions {
    QueryOptions query;
    std::string format = "text";
    std::string output;
    std::string source_root;
    std::vector<std::string> sarif_levels;
    std::size_t markdown_limit = 60000;
    std::uint64_t max_results = 25000;
    bool csv_raw = false;
    MarkOptions marks;
};
CLI::App* add_violations_command(CLI::App& app, ViolationsOptions& options);
int run_violations(const ViolationsOptions& options);

// glh summary FILE [filters] [--format F] [--fail-on LEVEL]
struct SummaryOptions {
    QueryOptions query;
    std::string format = "text";
    std::string output;
    std::optional<std::string> fail_on;
    bool list_guidelines = false;
    MarkOptions marks;
};
CLI::App* add_summary_command(CLI::App& app, SummaryOptions& options);
int run_summary(const SummaryOptions& options);

// glh baseline FILE [filters] -o .glh-baseline.json
struct BaselineOptions {
    QueryOptions query;
    std::string output;
};
CLI::App* add_baseline_command(CLI::App& app, BaselineOptions& options);
int run_baseline(const BaselineOptions& options);

// glh diff OLD.glh NEW.glh [filters] [--format F] [--fail-on-new LEVEL]
struct DiffOptions {
    std::string old_file;
    QueryOptions query;  // the new file and the filters, applied to both
    std::string format = "text";
    std::string output;
    std::string source_root;
    std::size_t markdown_limit = 60000;
    std::uint64_t max_results = 25000;
    bool csv_raw = false;
    std::optional<std::string> fail_on_new;
    MarkOptions marks;
};
CLI::App* add_diff_command(CLI::App& app, DiffOptions& options);
int run_diff(const DiffOptions& options);

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitGateFailed = 2;

}  // namespace glh::tool
