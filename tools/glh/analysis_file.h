// The GLH file a reading subcommand works on: checked when opened, with its
// sets, languages, models and rule catalogues as the library reads them, and
// the level names and language keys the outputs use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/reader.h"
#include "api/rules_catalogue.h"
#include "glh/file_sets.h"

namespace glh::tool {

// What an error line says when a GLH file cannot be opened: "no such
// file", "not a GLH file", ...
const char* open_failure_text(Status status);

// Ends the run (ToolError "cannot read FILE: REASON") when a read failed:
// what was read may be incomplete, and the tool never shows or gates on
// that as if it were the whole.
void check_reads(const ReadFailures& failures, const std::string& path);
void check_reads(const Reader& reader, const std::string& path);

// Levels 1 to 4, most severe first.
constexpr int kLevelCount = 4;

// "Mandatory", "Optional", "Informational", "Checking"; "" outside 1..4.
const char* level_name(int level);

// A level as a user writes it: its name in any case ("mandatory"), its
// letter (M, O, I, C) or its number (1 to 4). Nothing when it is none.
std::optional<int> parse_level(const std::string& text);

// A language's key in rule ids: its short name ("c", "cpp"), made unique
// for the codes that share one ("ada15") or have none ("lang0").
std::string language_key(int code);

// A language code named by its display name or short name, any case.
std::optional<int> parse_language(const std::string& text);

// One rule of one language's catalogue.
struct CatalogueRule {
    int language_code = 0;
    std::int32_t number = 0;
    char letter = '\0';
    std::string id;  // language key, '/', number and letter: "c/12S"
    std::string identifier;  // as in violation records: "12 S"
    std::string text;
    std::string extra_text;
    std::string model_text;
    std::int32_t default_level = 0;
};

// One analysed set and its files.
struct AnalysedSet {
    std::string name;
    std::vector<file_node> files;
};

class AnalysisFile {
public:
    // Opens the file and checks that it is a GLH file with results; throws
    // ToolError naming the problem otherwise.
    explicit AnalysisFile(std::string path);

    const std::string& path() const { return path_; }

    // The analysed sets with their files, first set first.
    const std::vector<AnalysedSet>& sets() const { return sets_; }

    // The set of that name (any case); throws ToolError for an unknown set.
    const AnalysedSet& find_set(const std::string& name) const;

    // The language codes present in the file information, in increasing
    // order; when none is listed, those of the set files.
    const std::vector<int>& language_codes() const { return language_codes_; }

    // The model names as the library hands them out, repeats dropped.
    const std::vector<std::string>& models() const { return models_; }

    // The stored spelling of a model named in any case, or the model that
    // holds every rule; throws ToolError for an unknown model.
    std::string find_model(const std::string& name) const;

    // The rules of a language's catalogue, in catalogue order; throws
    // ToolError when the catalogue cannot be read.
    std::vector<CatalogueRule> rules(int language_code) const;

    // The level descriptions of a model in level order (Mandatory first),
    // for the set or file being read by `reader`.
    static std::vector<std::string> level_descriptions(Reader& reader, const std::string& model);

    // Whether a rule of that model text belongs to the model, and its level.
    static bool rule_in_model(const CatalogueRule& rule, const std::string& model);
    static int rule_level(const CatalogueRule& rule, const std::string& model);

private:
    std::string path_;
    std::vector<AnalysedSet> sets_;
    std::vector<int> language_codes_;
    std::vector<std::string> models_;
};

}  // namespace glh::tool
