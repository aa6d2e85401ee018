/*
 * Builds the JSON pieces of a GLH description that the writer takes. Each *_library function
 * appends entries to an array and records, under named index keys, the positions those entries
 * took in that array. A position is read from entries.size() just before the entry is pushed, so
 * every key lists zero-based indexes into the same library's "entries". repository and
 * glh_description wrap libraries into the top-level shape. demo_analysis reads the bundled example
 * from the source tree, and demo_analysis_without_models filters what it returns.
 */
#include "analysis_fixture.h"

#include <fstream>

namespace glh::test {

using nlohmann::json;

namespace {

// "fields" is always set, but "key" and "value" are added only when given, so a nullopt leaves the
// member out rather than writing null.
json entry(const json& fields, const std::optional<std::string>& key, const std::optional<std::string>& value) {
    json e = {{"fields", fields}};
    if (key) e["key"] = *key;
    if (value) e["value"] = *value;
    return e;
}

json key(const std::string& name, const std::vector<int>& entries) { return {{"key", name}, {"entries", entries}}; }

}  // namespace

json penalty_library(const std::string& name, const std::vector<RuleSpec>& rules) {
    json entries = json::array();
    json keys = json::array();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const RuleSpec& r = rules[i];
        std::vector<int> selected;
        // Each rule gets two to four consecutive entries: the rule entry with its text, one
        // holding default_level in field "7", then one for models and one for extra when set. For
        // example, rule 0 with models only gives key "rule0" → [0, 1, 2], and rule 1 starts at 3.
        selected.push_back(static_cast<int>(entries.size()));
        // The letter is stored as its unsigned char code, so 'S' becomes a number, not a
        // one-character string.
        entries.push_back(entry({{"3", 90},
                                 {"5", r.value_b},
                                 {"6", static_cast<unsigned char>(r.letter)},
                                 {"7", r.value_a},
                                 {"8", r.number},
                                 {"9", r.value_c}},
                                std::nullopt, r.text));
        selected.push_back(static_cast<int>(entries.size()));
        entries.push_back(entry({{"3", 91}, {"7", r.default_level}}, std::nullopt, std::nullopt));
        if (r.models) {
            selected.push_back(static_cast<int>(entries.size()));
            entries.push_back(entry({{"3", 92}}, std::nullopt, r.models));
        }
        if (r.extra) {
            selected.push_back(static_cast<int>(entries.size()));
            entries.push_back(entry({{"3", 93}}, std::nullopt, r.extra));
        }
        // Keys are named by position in rules, not by rule number: the third rule is "rule2"
        // whatever its number.
        keys.push_back(key("rule" + std::to_string(i), selected));
    }
    return {{"name", name}, {"entries", entries}, {"indexes", {{"Penaltys", keys}}}};
}

json file_information_library(const std::optional<std::string>& set_name, const std::vector<FileSpec>& files) {
    json entries = json::array();
    json keys = json::array();
    // With a set name, that entry takes position 0 under key "SetName" and the module entries
    // start at 1; without one they start at 0.
    if (set_name) {
        entries.push_back(entry({{"3", 1}}, std::nullopt, *set_name));
        keys.push_back(key("SetName", {0}));
    }
    std::vector<int> modules;
    std::vector<int> languages;
    // All module-number entries come first, then all language-code entries, both keyed by path.
    // Two files with a set name give modules [1, 2] and languages [3, 4].
    for (const auto& f : files) {
        modules.push_back(static_cast<int>(entries.size()));
        entries.push_back(entry({{"3", 2}}, f.path, std::to_string(f.module_number)));
    }
    for (const auto& f : files) {
        languages.push_back(static_cast<int>(entries.size()));
        entries.push_back(entry({{"3", 3}}, f.path, std::to_string(f.language_code)));
    }
    keys.push_back(key("FilesInSetWithModnum", modules));
    keys.push_back(key("FilesInSetWithLangCode", languages));
    return {{"name", "FileInformation"}, {"entries", entries}, {"indexes", {{"Dictionary", keys}}}};
}

json set_files_library(const std::string& set_name, const std::vector<FileSpec>& files) {
    json entries = json::array();
    json keys = json::array();
    for (const auto& f : files) {
        // The key is pushed before its entry, so entries.size() is already the position the entry
        // is about to take. Two files with one module number give two keys of the same name.
        keys.push_back(key("module" + std::to_string(f.module_number), {static_cast<int>(entries.size())}));
        entries.push_back(entry({{"1", f.module_number}, {"2", f.language_code}, {"3", 11}}, std::nullopt, f.path));
    }
    return {{"name", set_name}, {"entries", entries}, {"indexes", {{"Files", keys}}}};
}

json results_library(const std::string& name, const std::vector<ProcedureSpec>& procedures,
                     const std::vector<IncludeSpec>& includes) {
    json entries = json::array();
    json function_keys = json::array();
    for (const auto& p : procedures) {
        std::vector<int> selected;
        selected.push_back(static_cast<int>(entries.size()));
        // The procedure's own entry opens its key list.
        entries.push_back(entry({{"1", p.module_number}, {"2", p.procedure_number}, {"3", 10}}, std::nullopt, p.key));
        // Violations follow their procedure's entry, so a first procedure with two violations
        // gives key p.key → [0, 1, 2].
        for (const auto& v : p.violations) {
            selected.push_back(static_cast<int>(entries.size()));
            entries.push_back(entry({{"1", v.module_number},
                                     {"2", v.procedure_field},
                                     {"3", 20},
                                     {"5", v.include_index},
                                     {"6", v.rule_number},
                                     {"7", static_cast<unsigned char>(v.rule_letter)},
                                     {"9", v.language_code},
                                     {"10", v.location},
                                     {"11", v.line}},
                                    std::nullopt, std::nullopt));
        }
        function_keys.push_back(key(p.key, selected));
    }
    json library = {{"name", name}, {"entries", entries}, {"indexes", {{"Functions", function_keys}}}};
    // Include entries continue the numbering after every procedure and its violations; without
    // includes the library has no "Includes" index at all.
    if (!includes.empty()) {
        std::vector<int> selected;
        for (const auto& inc : includes) {
            selected.push_back(static_cast<int>(library["entries"].size()));
            library["entries"].push_back(
                entry({{"1", inc.module_number}, {"3", 13}, {"5", inc.include_index}}, std::nullopt, inc.path));
        }
        library["indexes"]["Includes"] = json::array({key("includes", selected)});
    }
    return library;
}

json repository(const std::string& tag, const std::vector<json>& libraries, int set) {
    return {{"tag", tag}, {"set", set}, {"libraries", libraries}};
}

json glh_description(const std::vector<json>& repositories) { return {{"repositories", repositories}}; }

json demo_analysis() {
    std::ifstream in(GLH_SOURCE_DIR "/examples/demo-analysis.json");
    return json::parse(in);
}

json demo_analysis_without_models() {
    json description = demo_analysis();
    // Keeps in each repository only the libraries whose name does not contain "MODEL", matched
    // case-sensitively; everything else is left as read.
    for (auto& repository : description["repositories"]) {
        auto& libraries = repository["libraries"];
        json kept = json::array();
        for (auto& library : libraries) {
            if (library["name"].get<std::string>().find("MODEL") == std::string::npos) kept.push_back(library);
        }
        libraries = kept;
    }
    return description;
}

}  // namespace glh::test
