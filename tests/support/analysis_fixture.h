// Builds the JSON description of a small analysis: a set of files with
// their file information, the set's file list, rule catalogues and the
// violations of procedures, ready for the GLH writer.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace glh::test {

struct RuleSpec {
    RuleSpec(int number_, char letter_, std::optional<std::string> text_, int default_level_ = 1,
             std::optional<std::string> models_ = std::nullopt, std::optional<std::string> extra_ = std::nullopt,
             int value_a_ = 0, int value_b_ = 0, int value_c_ = 0)
        : number(number_), letter(letter_), text(std::move(text_)), default_level(default_level_),
          models(std::move(models_)), extra(std::move(extra_)), value_a(value_a_), value_b(value_b_),
          value_c(value_c_) {}

    int number = 0;
    char letter = 'S';
    std::optional<std::string> text;  // stored value text of the rule entry
    int default_level = 1;
    std::optional<std::string> models;
    std::optional<std::string> extra;
    int value_a = 0;
    int value_b = 0;
    int value_c = 0;
};

struct FileSpec {
    std::string path;
    int module_number = 0;
    int language_code = 0;
};

struct ViolationSpec {
    ViolationSpec(int module_number_, int rule_number_, char rule_letter_, int line_, int location_,
                  int include_index_ = 0, int language_code_ = 2, int procedure_field_ = 1)
        : module_number(module_number_), rule_number(rule_number_), rule_letter(rule_letter_), line(line_),
          location(location_), include_index(include_index_), language_code(language_code_),
          procedure_field(procedure_field_) {}

    int module_number = 0;
    int rule_number = 0;
    char rule_letter = 'S';
    int line = 0;
    int location = 0;
    int include_index = 0;
    int language_code = 2;
    int procedure_field = 1;  // field 2 of the entry: 0 means outside any procedure
};

struct ProcedureSpec {
    std::string key;
    int module_number = 0;
    int procedure_number = 0;
    std::vector<ViolationSpec> violations;
};

struct IncludeSpec {
    int module_number = 0;
    int include_index = 0;
    std::string path;
};

// Penalty library entries of a rule catalogue, one index key per rule.
nlohmann::json penalty_library(const std::string& name, const std::vector<RuleSpec>& rules);

// The GLT "FileInformation" library of a set.
nlohmann::json file_information_library(const std::optional<std::string>& set_name,
                                        const std::vector<FileSpec>& files);

// The GLC library of a set with its "Files" index; language codes below 1
// are written as given.
nlohmann::json set_files_library(const std::string& set_name, const std::vector<FileSpec>& files);

// A GLQ results library with "Functions" and "Includes" indexes.
nlohmann::json results_library(const std::string& name, const std::vector<ProcedureSpec>& procedures,
                               const std::vector<IncludeSpec>& includes = {});

// A repository with its libraries.
nlohmann::json repository(const std::string& tag, const std::vector<nlohmann::json>& libraries, int set = 0);

// A whole file description from its repositories.
nlohmann::json glh_description(const std::vector<nlohmann::json>& repositories);

// The bundled example analysis (examples/demo-analysis.json): set "demo" of
// three files (two C, one C++), catalogues for C, C++ and the general
// library, the models "MISRA-C++:2008" and "MISRA-C:2004" with level
// descriptions and a model at analysis for C and C++, and six violations in
// four procedures, one in an include file.
nlohmann::json demo_analysis();

// The bundled example without its model libraries (model names, level
// descriptions, models at analysis), for tests that store their own.
nlohmann::json demo_analysis_without_models();

}  // namespace glh::test
