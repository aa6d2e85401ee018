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
#include <string_view>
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
    // Give each row its fingerprint (reports that write or match them).
    bool fingerprints = false;
};

// Adds FILE and the filter options shared by `violations` and `summary`.
void add_query_options(CLI::App& command, QueryOptions& options);

// A violation's identity across runs: 128 bits of a hash of its rule id,
// path, procedure name and its order among the violations of that rule and
// path in the procedure. Lines do not enter it, so inserted lines leave it.
struct Fingerprint {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const Fingerprint& other) const { return high == other.high && low == other.low; }
    bool operator!=(const Fingerprint& other) const { return !(*this == other); }
    bool operator<(const Fingerprint& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }
    // 32 lower-case hexadecimal digits.
    std::string hex() const;
    // From exactly 32 hexadecimal digits (either case); nothing otherwise.
    static std::optional<Fingerprint> parse(std::string_view text);
};

// Where a violation stands against an earlier run (a baseline, or the old
// file of a diff): not compared, new, also in the earlier run, or only in
// the earlier run.
enum class Novelty { not_compared, fresh, unchanged, absent };

// "new", "unchanged", "absent"; "" when not compared.
const char* novelty_name(Novelty novelty);

struct Deviation;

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
    // The rule's guideline in the model ("14.8"); empty without a model or
    // when its entry names none.
    std::string_view guideline;
    Fingerprint fingerprint;  // when the query was asked for fingerprints
    std::string_view identity_path;  // with the fingerprint: the path it was made from ('/' for '\\')
    Novelty novelty = Novelty::not_compared;
    const Deviation* deviation = nullptr;  // the accepted deviation that covers it
};

// A path as the reports give it: '\' as '/', and relative to the source
// root when it lies under it.
std::string report_path(std::string_view path, const std::string& source_root);

// Fingerprints of the rows of one walk, in walk order: the violations of
// one procedure come together, so only the current procedure's counts are
// kept.
class Fingerprints {
public:
    // `path`: the violation's path with '/' for '\\'.
    Fingerprint next(const ViolationRow& violation, std::string_view path);

private:
    std::int32_t module_number_ = 0;
    std::int32_t procedure_number_ = 0;
    std::string procedure_;
    bool started_ = false;
    std::unordered_map<std::uint64_t, std::uint32_t> order_;  // by hash of rule id and path
};

// The guideline of a rule in a model, read from the rule's model text: in
// the model's entry ("MISRA-C:2004:M:14.8" between double quotes, entries
// ended by ';'), the first part after the level letter that is not a
// "tbend" or "vals" part, blanks trimmed. Empty when the text has no entry
// for the model or the entry no such part.
std::string_view guideline_in_model(std::string_view model_text, std::string_view model);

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
    Fingerprints fingerprints_;
    std::string fingerprint_path_source_;  // the last path fingerprinted, and with '/' for '\\'
    std::string fingerprint_path_;
};

// Number and letter of a rule identifier ("12 S"); nothing when it does not
// read so.
std::optional<std::pair<std::int32_t, char>> parse_rule_identifier(const std::string& text);
std::optional<std::pair<std::int32_t, char>> parse_rule_identifier(std::string_view text);

}  // namespace glh::tool
