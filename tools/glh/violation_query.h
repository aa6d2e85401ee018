// The violations a subcommand asks for: the set (or each file of the first
// set), every filter the library has, the model that gives levels and
// membership, and a lower bound on the level. The walk runs through the
// library's reader and hands each violation to the caller as a row.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis_file.h"

namespace glh::tool {

struct QueryOptions {
    std::string file;
    std::optional<std::string> set;
    bool each_file = false;
    std::vector<int> file_modules;
    std::vector<std::string> procedures;  // "MODULE:PROCEDURE"
    std::vector<std::string> rules;       // "12 S"
    std::vector<std::string> classes;     // qualified class names
    std::vector<std::string> namespaces;  // qualified namespace names
    std::optional<std::string> model;
    bool analysis_model = false;
    bool in_model_only = false;
    std::optional<std::string> min_level;
};

// Adds FILE and the filter options shared by `violations` and `summary`.
void add_query_options(CLI::App& command, QueryOptions& options);

// One violation as the outputs show it.
struct ViolationRow {
    std::string_view set;           // the set, or the file of the first set, being read
    std::string_view file;          // the module's file
    std::string_view include_file;  // the included file it lies in; empty when in the module's own file
    std::string_view path;          // where it lies: the include file, else the module's file
    std::int32_t line = 0;          // 0 when not known
    std::string_view location;      // the location value, decimal
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::string_view procedure;  // name of its procedure, empty when none
    int language_code = 0;
    std::string_view language;    // display name
    std::string_view rule;        // "12 S"
    const std::string* rule_id = nullptr;  // "c/12S"
    std::size_t rule_index = 0;   // position of its rule in the query's rule list
    std::string_view rule_text;
    std::string_view extra_text;
    std::int32_t default_level = 0;
    int level = 0;                // in the model, else the default level (1 to 4)
    std::optional<bool> in_model;  // with a model only
};

class ViolationQuery {
public:
    // Checks the options against the file (set, model, rules, classes,
    // namespaces, levels and procedure texts) and sets the library's
    // filters; throws ToolError naming what is wrong.
    explicit ViolationQuery(const QueryOptions& options);

    const AnalysisFile& file() const { return file_; }
    // The model chosen, stored spelling; empty without one. With
    // --analysis-model: the model at analysis of the set, or with
    // --each-file of the file last read.
    const std::string& model() const { return model_; }
    bool has_model() const { return has_model_; }
    // The model as reports name it: with --analysis-model and --each-file,
    // the models at analysis of the files read so far, ", " between them;
    // "" when there is no model or none stored.
    std::string model_label() const;
    // The model that gives the level of a rule of that language: with
    // --analysis-model and --each-file the one of that language's files.
    const std::string& model_for_language(int language_code) const;
    // The set named, or the first set; with --each-file the first set.
    const std::string& set_name() const { return set_name_; }
    std::optional<int> min_level() const { return min_level_; }

    // Rules of the catalogues of the languages read, each language's in
    // catalogue order; rows point into this list.
    const std::vector<CatalogueRule>& rules() const { return rules_; }

    // The level descriptions of the model (level order), for the set read.
    std::vector<std::string> level_descriptions();

    // Walks the violations, handing each that passes every filter to
    // `visit`; once. The row's texts stay valid only during the call.
    void run(const std::function<void(const ViolationRow&)>& visit);

private:
    void set_filters();
    void read_set(const std::string& set_label, const std::function<void(const ViolationRow&)>& visit);
    std::size_t rule_index(int language_code, std::int32_t number, char letter) const;

    QueryOptions options_;
    AnalysisFile file_;
    Reader reader_;  // with the filters set; reads the violations
    std::string set_name_;
    std::string model_;
    bool has_model_ = false;
    std::optional<int> min_level_;
    std::vector<std::pair<std::int32_t, std::int32_t>> procedures_;
    std::vector<CatalogueRule> rules_;
    std::unordered_map<std::uint64_t, std::size_t> rule_positions_;
    std::unordered_map<std::int32_t, std::string> module_files_;
    std::vector<std::pair<int, std::string>> analysis_models_;  // (language code, model), in reading order
};

// Number and letter of a rule identifier ("12 S"); nothing when it does not
// read so.
std::optional<std::pair<std::int32_t, char>> parse_rule_identifier(const std::string& text);
std::optional<std::pair<std::int32_t, char>> parse_rule_identifier(std::string_view text);

}  // namespace glh::tool
