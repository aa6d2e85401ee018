/*
 * Opens a GLH file through the reader library and checks that it holds analysis results. The
 * constructor then reads the file's sets with their files, its language codes and its model names
 * once, and the lookups search those stored lists. The free functions turn levels and languages
 * into the words users type and back again. Rule catalogues and the model and level tests go to
 * the library on each call. Read failures are gathered in a ReadFailures, and check_reads ends the
 * run on the first one, so partial data is never used.
 */
#include "analysis_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "api/models.h"
#include "config/language_names.h"
#include "glh/reader_mutex.h"
#include "glh/repository_library.h"
#include "glhreader.h"
#include "tool_output.h"
#include "util/text_utils.h"

namespace glh::tool {

namespace {

// Used wherever text typed by a user is compared with a stored name: set names, model names and
// language names.
bool same_text_any_case(const std::string& a, const std::string& b) {
    return compare_text(a.c_str(), b.c_str(), false) == 0;
}

// A record holding only what the model and level tests read.
violation_record rule_as_record(const CatalogueRule& rule) {
    // Only the model text and the default level are filled in. The record points into
    // rule.model_text, so it must not outlive the rule, which holds for both callers below.
    violation_record record{"", "", "", "", "", rule.model_text.c_str(), rule.default_level, 0};
    return record;
}

template <class Names>
std::string joined(const Names& names) {
    std::string text;
    // The separator goes before every name except the first: {"a", "b"} gives "a, b".
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

const char* open_failure_text(Status status) {
    switch (status) {
        case Status::not_found:
            return "no such file";
        case Status::not_glh_file:
            return "not a GLH file";
        case Status::damaged:
            return "damaged GLH file";
        default:
            // Any other status uses the library's general status text.
            return status_text(status);
    }
}

void check_reads(const ReadFailures& failures, const std::string& path) {
    if (failures.failed()) {
        // Only the first failure's reason is reported.
        throw ToolError(fmt::format("cannot read {}: {}", printable(path), printable(failures.first().reason)));
    }
}

void check_reads(const Reader& reader, const std::string& path) { check_reads(reader.read_failures(), path); }

const char* level_name(int level) {
    static const char* const kNames[] = {"Mandatory", "Optional", "Informational", "Checking"};
    // Level 1 is index 0. Zero, negative numbers and numbers above kLevelCount give "" and never
    // read outside the array.
    return level >= 1 && level <= kLevelCount ? kNames[level - 1] : "";
}

std::optional<int> parse_level(const std::string& text) {
    // Both sides are folded before comparing. For example, "o" matches level 2 by the first letter
    // of "Optional", and "3" matches level 3 by its number. The four first letters all differ, so
    // at most one level matches by letter.
    const std::string name = folded_text(text.c_str());
    for (int level = 1; level <= kLevelCount; ++level) {
        if (name == folded_text(level_name(level)) || name == std::to_string(level) ||
            name == std::string(1, static_cast<char>(std::tolower(level_name(level)[0])))) {
            return level;
        }
    }
    return std::nullopt;
}

std::string language_key(int code) {
    const std::string short_name = language_short_name(code);
    // A code with no short name, or one outside the table, gets "lang" followed by its number.
    if (short_name.empty() || code < 0 || code >= kLanguageCodes) return "lang" + std::to_string(code);
    // The lowest code with a given short name keeps the bare name. Each later code that shares it
    // gets its own number appended.
    for (int earlier = 0; earlier < code; ++earlier) {
        if (short_name == language_short_name(earlier)) return short_name + std::to_string(code);
    }
    return short_name;
}

std::optional<int> parse_language(const std::string& text) {
    // The search starts at 1, so code 0 is never returned. When several codes match, the lowest
    // one wins.
    for (int code = 1; code < kLanguageCodes; ++code) {
        if (same_text_any_case(text, language_display_name(code)) || same_text_any_case(text, language_key(code))) {
            return code;
        }
    }
    return std::nullopt;
}

AnalysisFile::AnalysisFile(std::string path) : path_(std::move(path)) {
    {
        // The open and the repository check run while holding the reader mutex. The file handle
        // and the lock are both released when this block ends, before the reads below.
        ReaderLock lock(reader_mutex());
        auto opened = glh_open_file(path_.c_str(), "READ_ONLY");
        if (!opened) {
            throw ToolError(fmt::format("cannot open {}: {} ({})", printable(path_), open_failure_text(opened.status()),
                                        printable(opened.reason())));
        }
        glh_file_ptr file = std::move(opened).value();
        const auto results = glh_find_repository("glq", 0, file.get());
        // The not_found status gets its own message; every other failure reports the library's
        // reason.
        if (results.status() == Status::not_found) {
            throw ToolError(fmt::format("{}: no analysis results in this GLH file", printable(path_)));
        }
        if (!results) throw ToolError(fmt::format("cannot read {}: {}", printable(path_), printable(results.reason())));
    }

    ReadFailures failures;
    const auto exists = glh_set_exists(path_.c_str(), 0);
    failures.note(exists);
    // A value of 1 makes the set names and files below come from the file information.
    const bool use_file_information = exists.value() == 1;
    std::vector<std::string> names;
    // Failures are noted and reading carries on; check_reads below ends the run on the first one.
    failures.note(glh_set_names(path_.c_str(), names, use_file_information));
    for (const std::string& name : names) {
        AnalysedSet set{name, {}};
        failures.note(glh_set_files(name.c_str(), path_.c_str(), set.files, use_file_information));
        sets_.push_back(std::move(set));
    }

    std::vector<int> codes;
    failures.note(glh_set_language_codes(codes, path_.c_str()));
    check_reads(failures, path_);
    // If the file lists no language codes, the codes of the files in every set are used instead.
    if (codes.empty()) {
        for (const AnalysedSet& set : sets_) {
            for (const file_node& file : set.files) codes.push_back(file.language_code);
        }
    }
    // Sorts the codes and drops repeats, so {3, 1, 3} becomes {1, 3}.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    language_codes_ = codes;

    Reader reader;
    // The reader starts on the first set, or on "" when the file has no sets.
    reader.init_for_file(path_.c_str(), sets_.empty() ? "" : sets_.front().name.c_str());
    char model[GLHREADER_MODEL_NAME_SIZE] = {};
    // The loop continues while the reader returns 1. The linear search drops repeats and keeps the
    // models in the order they were first seen.
    for (int more = reader.read_first_model(model); more == 1; more = reader.read_next_model(model)) {
        if (std::find(models_.begin(), models_.end(), model) == models_.end()) models_.emplace_back(model);
    }
    check_reads(reader, path_);
}

const AnalysedSet& AnalysisFile::find_set(const std::string& name) const {
    for (const AnalysedSet& set : sets_) {
        // The first set whose name matches in any case is returned.
        if (same_text_any_case(set.name, name)) return set;
    }
    std::vector<std::string> names;
    for (const AnalysedSet& set : sets_) names.push_back("\"" + set.name + "\"");
    throw ToolError(fmt::format("unknown set \"{}\" (sets: {})", printable(name),
                                names.empty() ? "none" : printable(joined(names))));
}

std::string AnalysisFile::find_model(const std::string& name) const {
    // The no-model name is returned unchanged, even though models_ does not hold it.
    if (name == kNoModelName) return name;
    // An exact match is tried before an any-case match. If two models differ only in case, the one
    // spelled as typed is chosen.
    for (const std::string& model : models_) {
        if (model == name) return model;
    }
    for (const std::string& model : models_) {
        if (same_text_any_case(model, name)) return model;
    }
    std::vector<std::string> names;
    for (const std::string& model : models_) names.push_back("\"" + model + "\"");
    throw ToolError(fmt::format("unknown model \"{}\" (models: {})", printable(name),
                                names.empty() ? "none" : printable(joined(names))));
}

std::vector<CatalogueRule> AnalysisFile::rules(int language_code) const {
    std::vector<CatalogueRule> rules;
    RuleCatalogue catalogue;
    ReadFailures failures;
    // Read failures are checked first. A null table with no failure gives an empty list.
    const rule_table* table = catalogue.read_table(path_.c_str(), language_code, &failures);
    check_reads(failures, path_);
    if (table == nullptr) return rules;
    // Only the first kRuleEntriesRead entries are scanned. Absent entries are skipped, so the
    // result keeps catalogue order.
    for (int i = 0; i < kRuleEntriesRead; ++i) {
        const rule_entry& entry = (*table)[i];
        if (!entry.present()) continue;
        CatalogueRule rule;
        rule.language_code = language_code;
        rule.number = entry.number;
        rule.letter = entry.letter;
        // The identifier has a space between number and letter; the id has none and starts with
        // the language key.
        rule.identifier = fmt::format("{} {}", entry.number, entry.letter);
        rule.id = fmt::format("{}/{}{}", language_key(language_code), entry.number, entry.letter);
        rule.text = std::string(text_of(entry.text));
        rule.extra_text = std::string(text_of(entry.extra_text));
        rule.model_text = std::string(text_of(entry.model_text));
        rule.default_level = entry.default_level;
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::vector<std::string> AnalysisFile::level_descriptions(Reader& reader, const std::string& model) {
    // The buffer is zeroed so a slot the library leaves unwritten reads as an empty string.
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS * GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    reader.get_level_descriptions_for_model(model.c_str(), slots);
    // Slots in the order M, C, I, O; levels 1 M, 2 O, 3 I, 4 C.
    const auto slot = [&](int index) { return std::string(slots + index * GLHREADER_LEVEL_DESCRIPTION_SIZE); };
    return {slot(0), slot(3), slot(2), slot(1)};
}

bool AnalysisFile::rule_in_model(const CatalogueRule& rule, const std::string& model) {
    // The record borrows rule.model_text for the length of the library call.
    const violation_record record = rule_as_record(rule);
    return violation_in_model(model.c_str(), &record);
}

int AnalysisFile::rule_level(const CatalogueRule& rule, const std::string& model) {
    const violation_record record = rule_as_record(rule);
    return violation_level(model.c_str(), &record);
}

}  // namespace glh::tool
