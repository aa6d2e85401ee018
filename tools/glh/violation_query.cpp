/*
 * Turns the query options into a configured reader walk. The constructor checks the set, model,
 * level, procedure and rule texts against the analysis file, gathers every language's rule
 * catalogue into one list keyed by language, number and letter, and maps module numbers to file
 * names. It then installs the library filters on the member reader. run walks the chosen set or
 * each file of the first set, and read_set turns each violation view into one reused ViolationRow,
 * applying the level and model-membership tests before handing it on. With --analysis-model the
 * model is reread per set or file and remembered per language, and model_label, model_for_language
 * and level_descriptions read that shared state.
 */
#include "violation_query.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "config/language_names.h"
#include "glhreader.h"
#include "tool_output.h"

namespace glh::tool {

namespace {

// Packs a rule into one map key: the language code from bit 40 up, the number as 32 bits in bits 8
// to 39, and the upper-cased letter in the low byte. Language 1, rule 12 's' gives
// (1<<40)|(12<<8)|'S', so "12 s" and "12 S" share a key.
std::uint64_t rule_key(int language_code, std::int32_t number, char letter) {
    const auto upper = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(letter)));
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(language_code)) << 40) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(number)) << 8) | upper;
}

// MODULE:PROCEDURE as "%d:%d" reads it, with nothing after: each number
// may have blanks and a sign before it. A number outside the 32-bit range
// is an error of its own (ToolError), not cut to fit.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_procedure(const std::string& text) {
    long long numbers[2] = {};
    std::string_view digits[2];
    const char* next = text.c_str();
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        errno = 0;
        // strtoll skips leading blanks and takes a sign. The test below needs a ':' right after
        // the first number and the end of the text after the second, so " 3: -7" reads as (3, -7)
        // while "3 :4" and "3:4x" give nothing.
        numbers[i] = std::strtoll(next, &end, 10);
        if (end == next || (i == 0 ? *end != ':' : *end != '\0')) return std::nullopt;
        // An overflow either way becomes LLONG_MAX, which the range check below always rejects.
        if (errno == ERANGE) numbers[i] = std::numeric_limits<long long>::max();
        while (*next == ' ' || (*next >= '\t' && *next <= '\r')) ++next;
        // The digits are kept from the first non-blank character, sign included, so the error can
        // name the offending number; the blanks skipped are those the C locale's isspace accepts.
        digits[i] = std::string_view(next, static_cast<std::size_t>(end - next));
        // Steps past the ':'. After the second number the loop ends, so the pointer past the
        // terminator is never read.
        next = end + 1;
    }
    constexpr long long kLeast = std::numeric_limits<std::int32_t>::min();
    constexpr long long kMost = std::numeric_limits<std::int32_t>::max();
    for (int i = 0; i < 2; ++i) {
        // "3:99999999999" parses, but 99999999999 exceeds INT32_MAX, so a ToolError names
        // "99999999999" rather than returning nothing, which the caller would report as a shape
        // error.
        if (numbers[i] < kLeast || numbers[i] > kMost) {
            throw ToolError(fmt::format("--procedure {}: {} is out of range", printable(text), printable(digits[i])));
        }
    }
    return std::make_pair(static_cast<std::int32_t>(numbers[0]), static_cast<std::int32_t>(numbers[1]));
}

// Only spaces and tabs are trimmed, not other whitespace.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view guideline_in_model(std::string_view model_text, std::string_view model) {
    // Without a model name there is no entry to match, so the guideline is empty.
    if (model.empty()) return {};
    // Entries are ended by ';' and open with a double quote before the
    // model name (blanks before it are passed over).
    while (!model_text.empty()) {
        const std::size_t end = model_text.find(';');
        std::string_view entry = trimmed(model_text.substr(0, end));
        model_text = end == std::string_view::npos ? std::string_view() : model_text.substr(end + 1);
        // The entry must open with '"', then the exact model name, then ':'. A model named X
        // therefore does not match an entry for XY.
        if (entry.size() < model.size() + 2 || entry[0] != '"' || entry.compare(1, model.size(), model) != 0 ||
            entry[model.size() + 1] != ':') {
            continue;
        }
        entry.remove_prefix(model.size() + 2);
        // Cuts at the closing quote, so anything after it in the entry is ignored.
        entry = entry.substr(0, entry.find('"'));
        // The level letter, then the further parts.
        const std::size_t letter_end = entry.find(':');
        // The first entry naming the model decides. With no colon after the level letter, or no
        // suitable part below, the result is empty and later entries are not searched.
        if (letter_end == std::string_view::npos) return {};
        entry.remove_prefix(letter_end + 1);
        while (true) {
            const std::size_t colon = entry.find(':');
            const std::string_view part = trimmed(entry.substr(0, colon));
            // For model X and the quoted entry X:M:vals 3:14.8, the parts are "vals 3" (passed
            // over) and "14.8" (returned). A part that is just "tbend", with no blank after it, is
            // not passed over.
            if (!part.empty() && part.rfind("tbend ", 0) != 0 && part.rfind("vals ", 0) != 0) return part;
            if (colon == std::string_view::npos) return {};
            entry.remove_prefix(colon + 1);
        }
    }
    return {};
}

std::optional<std::pair<std::int32_t, char>> parse_rule_identifier(const std::string& text) {
    // Both string kinds share the one string_view parser.
    return parse_rule_identifier(std::string_view(text));
}

std::optional<std::pair<std::int32_t, char>> parse_rule_identifier(std::string_view text) {
    // "%d %c" and nothing after: a number, blanks, one character.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    // from_chars takes '-' but not '+', so a leading '+' is stepped over by hand. The test below
    // then refuses "+-12 S", which from_chars would otherwise read as a negative number.
    if (i < text.size() && text[i] == '+') ++i;
    std::int32_t number = 0;
    // An empty number, or one outside int32, gives an error code here and so nothing.
    const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), number);
    if (parsed.ec != std::errc() || (i > 0 && text[i - 1] == '+' && i < text.size() && text[i] == '-')) {
        return std::nullopt;
    }
    i = static_cast<std::size_t>(parsed.ptr - text.data());
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size()) return std::nullopt;
    // Any non-blank character counts as the letter, and its case is kept. Blanks before it may be
    // absent, so "12S" and " 12  S " give (12, 'S'), while "12", "12 SS" and "123" give nothing.
    const char letter = text[i++];
    while (i < text.size() && blank(text[i])) ++i;
    if (i != text.size()) return std::nullopt;
    return std::make_pair(number, letter);
}

// Only records the texts; the procedure, rule, model and level texts are checked by the
// ViolationQuery constructor. Here --set is made exclusive with --each-file, and --model with
// --analysis-model.
void add_query_options(CLI::App& command, QueryOptions& options) {
    command.add_option("file", options.file, "GLH file")->required();
    auto* set = command.add_option("--set", options.set, "The analysed set of this name (default: the first set)");
    command.add_flag("--each-file", options.each_file, "Each file of the first set in turn")->excludes(set);
    // Each takes one value per occurrence, so a value never swallows FILE.
    command.add_option("--file-module", options.file_modules, "Only the files of these module numbers (repeatable)")
        ->allow_extra_args(false);
    command.add_option("--procedure", options.procedures, "Only this procedure, MODULE:PROCEDURE (repeatable)")
        ->allow_extra_args(false);
    command.add_option("--rule", options.rules, "Only this rule, NUMBER LETTER such as \"12 S\" (repeatable)")
        ->allow_extra_args(false);
    command.add_option("--class", options.classes,
                       "Only violations in this class, qualified as geo::shapes::Shape (repeatable: any of them)")
        ->allow_extra_args(false);
    command.add_option("--namespace", options.namespaces,
                       "Only violations in this namespace, qualified as geo::shapes (repeatable: any of them)")
        ->allow_extra_args(false);
    auto* model = command.add_option("--model", options.model, "Levels and membership in this model");
    command.add_flag("--analysis-model", options.analysis_model, "Levels and membership in the model at analysis")
        ->excludes(model);
    command.add_flag("--in-model-only", options.in_model_only,
                     "Only violations whose rule belongs to the model (with --model or --analysis-model)");
    command.add_option("--min-level", options.min_level,
                       "Only violations at this level or a more severe one: mandatory, optional, informational, "
                       "checking (or 1 to 4)");
}

// options_ is a copy, so the caller's QueryOptions need not outlive the query.
ViolationQuery::ViolationQuery(const QueryOptions& options) : options_(options), file_(options.file) {
    // Every later step reads a set, so a file with none is refused up front.
    if (file_.sets().empty()) throw ToolError(fmt::format("{}: no analysed sets", printable(file_.path())));
    // --each-file excludes --set, so in that mode this is the first set's name.
    set_name_ = options_.set ? file_.find_set(*options_.set).name : file_.sets().front().name;

    if (options_.model) {
        model_ = file_.find_model(*options_.model);
        // --model and --analysis-model exclude each other. With --analysis-model, model_ stays
        // empty here until read_set or level_descriptions reads the model at analysis.
        has_model_ = true;
    }
    has_model_ = has_model_ || options_.analysis_model;
    if (options_.in_model_only && !has_model_) throw ToolError("--in-model-only needs --model or --analysis-model");
    if (options_.min_level) {
        min_level_ = parse_level(*options_.min_level);
        if (!min_level_) {
            throw ToolError(fmt::format("--min-level {}: expected mandatory, optional, informational, checking or 1 "
                                        "to 4",
                                        printable(*options_.min_level)));
        }
    }
    for (const std::string& text : options_.procedures) {
        const auto procedure = parse_procedure(text);
        // A range error is thrown inside parse_procedure; nothing back means the text was not
        // MODULE:PROCEDURE.
        if (!procedure) throw ToolError(fmt::format("--procedure {}: expected MODULE:PROCEDURE", printable(text)));
        procedures_.push_back(*procedure);
    }

    for (int code : file_.language_codes()) {
        for (CatalogueRule& rule : file_.rules(code)) {
            // emplace keeps the first position when two catalogue rules share a key. A later
            // duplicate stays in rules_, but rule_index returns the first.
            rule_positions_.emplace(rule_key(code, rule.number, rule.letter), rules_.size());
            rules_.push_back(std::move(rule));
        }
    }
    for (const std::string& text : options_.rules) {
        const auto rule = parse_rule_identifier(text);
        if (!rule) throw ToolError(fmt::format("--rule {}: expected NUMBER LETTER, such as \"12 S\"", printable(text)));
        bool known = false;
        // Language code 0 on both sides lets a rule of any language count, and rule_key makes the
        // letter comparison ignore case. The text itself goes unchanged to the library's rule
        // filter in set_filters.
        for (const CatalogueRule& catalogued : rules_) {
            known = known || rule_key(0, catalogued.number, catalogued.letter) == rule_key(0, rule->first, rule->second);
        }
        if (!known) throw ToolError(fmt::format("unknown rule \"{}\"", printable(text)));
    }

    // With --each-file, module file names come from the first set, whose files are the ones
    // walked.
    const AnalysedSet& files = options_.each_file ? file_.sets().front() : file_.find_set(set_name_);
    // emplace keeps the first file name listed for a module number.
    for (const file_node& node : files.files) module_files_.emplace(node.module_number, node.file_name);
    // Comes last because set_filters reads set_name_ and procedures_, which are filled above.
    set_filters();
}

std::size_t ViolationQuery::rule_index(int language_code, std::int32_t number, char letter) const {
    const auto it = rule_positions_.find(rule_key(language_code, number, letter));
    // rules_.size() is the not-found value, which read_set tests to add a rule missing from the
    // catalogues.
    return it == rule_positions_.end() ? rules_.size() : it->second;
}

void ViolationQuery::set_filters() {
    // The set is named first: the class and namespace filters read the
    // file's static information. With --each-file the walk of the first
    // set's files then starts at its first file.
    reader_.init_for_file(file_.path().c_str(), set_name_.c_str());
    // Read failures from opening the set are checked before any filter is added.
    check_reads(reader_, file_.path());
    // A filter that cannot be stored would widen the results silently.
    const auto stored = [](bool added) {
        if (!added) throw ToolError("cannot set the filters: out of memory");
    };
    // The library calls report success differently: a bool here, 1 from add_procedure_filter, and
    // an out-parameter from add_rule_filter.
    for (int module : options_.file_modules) stored(reader_.set_file_filter(module));
    for (const auto& [module, procedure] : procedures_) stored(reader_.add_procedure_filter(module, procedure) == 1);
    for (const std::string& rule : options_.rules) {
        bool added = false;
        reader_.add_rule_filter(rule.c_str(), &added);
        stored(added);
    }
    // The read check runs first, so a read failure is reported as such rather than as the filter's
    // result. A result of 0 is success, 2 an unknown name, and anything else is taken as out of
    // memory.
    const auto scope = [&](const char* kind, const std::string& name, int result) {
        check_reads(reader_, file_.path());
        if (result == 2) throw ToolError(fmt::format("unknown {} \"{}\"", kind, printable(name)));
        if (result != 0) throw ToolError(fmt::format("cannot select the {} \"{}\": out of memory", kind, printable(name)));
    };
    for (const std::string& name : options_.classes) scope("class", name, reader_.set_class_filter(name.c_str()));
    for (const std::string& name : options_.namespaces) {
        scope("namespace", name, reader_.set_namespace_filter(name.c_str()));
    }
}

std::vector<std::string> ViolationQuery::level_descriptions() {
    // A separate reader leaves reader_'s position and filters untouched.
    Reader reader;
    // With --each-file, those of the first file's language.
    const std::vector<file_node>& first_files = file_.sets().front().files;
    // If the first set lists no files, this falls back to the set name.
    const std::string& read = options_.each_file && !first_files.empty() ? first_files.front().file_name : set_name_;
    reader.init_for_file(file_.path().c_str(), read.c_str());
    if (options_.analysis_model) {
        char model[GLHREADER_MODEL_NAME_SIZE] = {};
        reader.get_model_at_analysis(model);
        // This overwrites model_, which model() and model_label() then report.
        model_ = model;
    }
    std::vector<std::string> descriptions = AnalysisFile::level_descriptions(reader, model_);
    check_reads(reader, file_.path());
    return descriptions;
}

std::string ViolationQuery::model_label() const {
    if (!has_model_) return "";
    // Only --analysis-model together with --each-file can give several models; otherwise the
    // single model_ is the label.
    if (!options_.analysis_model || !options_.each_file) return model_;
    std::vector<std::string> models;
    // Entries (1,"A"), (2,""), (3,"A"), (4,"B") give "A, B": empty models are dropped and a repeat
    // keeps its first place. Before any file is read the list is empty and the label is "".
    for (const auto& [code, model] : analysis_models_) {
        if (!model.empty() && std::find(models.begin(), models.end(), model) == models.end()) models.push_back(model);
    }
    std::string label;
    for (const std::string& model : models) label += (label.empty() ? "" : ", ") + model;
    return label;
}

const std::string& ViolationQuery::model_for_language(int language_code) const {
    // When several files of a language were read, the first entry wins. A language not read yet
    // falls back to model_.
    for (const auto& [code, model] : analysis_models_) {
        if (code == language_code) return model;
    }
    return model_;
}

void ViolationQuery::run(const std::function<void(const ViolationRow&)>& visit) {
    if (options_.each_file) {
        char name[GLHREADER_FILE_NAME_SIZE] = {};
        // Loops while the reader yields another file of the first set, with its name written into
        // name.
        while (reader_.init_next_file(file_.path().c_str(), name) == 1) {
            check_reads(reader_, file_.path());
            read_set(name, visit);
        }
    } else {
        read_set(set_name_, visit);
    }
    // A file walk that stopped early shows as a failure only here.
    check_reads(reader_, file_.path());
}

void ViolationQuery::read_set(const std::string& set_label, const std::function<void(const ViolationRow&)>& visit) {
    Reader& reader = reader_;
    // Read before the walk, so the level and membership tests below use the model of this set or
    // file.
    if (options_.analysis_model) {
        char model[GLHREADER_MODEL_NAME_SIZE] = {};
        reader.get_model_at_analysis(model);
        check_reads(reader, file_.path());
        model_ = model;
        if (options_.each_file) {
            for (const file_node& node : file_.sets().front().files) {
                // Every file of the first set with this name records its language and model, which
                // model_for_language and model_label read.
                if (node.file_name == set_label) analysis_models_.emplace_back(node.language_code, model_);
            }
        }
    }
    // Taken once model_ is final for this call; model_ does not change in the loop, so the pointer
    // stays valid. A null pointer means no model.
    const char* model = has_model_ ? model_.c_str() : nullptr;
    ViolationView view;
    // One row and the two buffers below are reused for every violation, so the row's views change
    // with each one; in_model is reset per row for this reason.
    ViolationRow row;
    row.set = set_label;
    // The texts a row shows that the view holds as numbers.
    char rule[32];
    char location[16];
    while (reader.read_violation_view(view) == 1) {
        // The tree is read whole by the first call: nothing is shown from a
        // tree read in part.
        check_reads(reader, file_.path());
        // What the level and membership tests read of a violation.
        const violation_record record{"", "", "", "", "", view.model_text.data(), view.default_level, 0};
        const int level = reader.get_violation_level_for_model(model, &record);
        // Levels run from 1, the most severe, to 4. With --min-level 2, levels 1 and 2 are kept
        // and 3 and 4 skipped.
        if (min_level_ && level > *min_level_) continue;

        const auto module_file = module_files_.find(view.module_number);
        // A module missing from the set's file list falls back to the file name in the view.
        row.file = module_file != module_files_.end() ? std::string_view(module_file->second) : view.file_name;
        // The include file is set only for an include index above 0 that names a file other than
        // the module's, and path then points at it.
        row.include_file =
            view.include_index > 0 && view.file_name != row.file ? view.file_name : std::string_view();
        row.path = row.include_file.empty() ? row.file : row.include_file;
        row.line = view.line_number;
        // format_to_n writes at most the buffer's size and reports where it stopped. The view's
        // length is the count of characters written, with no terminator.
        row.location = std::string_view(location, static_cast<std::size_t>(
                                                      fmt::format_to_n(location, sizeof location, "{}", view.location)
                                                          .out -
                                                      location));
        row.module_number = view.module_number;
        row.procedure_number = view.procedure_number;
        row.procedure = view.procedure_name;
        row.language_code = view.language_code;
        row.language = language_display_name(view.language_code);
        // Rule 12 'S' becomes "12 S", four of the 32 characters.
        row.rule = std::string_view(
            rule, static_cast<std::size_t>(
                      fmt::format_to_n(rule, sizeof rule, "{} {}", view.rule_number, view.rule_letter).out - rule));
        row.rule_index = rule_index(view.language_code, view.rule_number, view.rule_letter);
        if (row.rule_index == rules_.size()) {
            // Not in the catalogues listed up front: known from the view
            // alone, and outside the rule list.
            CatalogueRule extra;
            extra.language_code = view.language_code;
            extra.number = view.rule_number;
            extra.letter = view.rule_letter;
            extra.identifier = std::string(row.rule);
            // The id is the language key, '/', then number and letter with no blank: number 12 and
            // letter S give "12S" after the key.
            extra.id = fmt::format("{}/{}{}", language_key(view.language_code), view.rule_number, view.rule_letter);
            // Registering the rule lets later violations of the same rule reuse this entry instead
            // of adding another.
            rule_positions_.emplace(rule_key(view.language_code, view.rule_number, view.rule_letter), rules_.size());
            rules_.push_back(std::move(extra));
            row.rule_index = rules_.size() - 1;
        }
        // The index is taken after any append, so it is in range.
        row.rule_id = &rules_[row.rule_index].id;
        row.rule_text = view.rule_text;
        row.extra_text = view.extra_text;
        row.default_level = view.default_level;
        row.level = level;
        row.in_model.reset();
        // The guideline is read from the view's model text using model_, the model chosen or read
        // for this set or file.
        row.guideline = has_model_ ? guideline_in_model(view.model_text, model_) : std::string_view();
        if (has_model_) {
            row.in_model = reader.is_violation_in_model(model, &record) == 1;
            // Rows skipped here reach neither the fingerprints nor visit, so the order counted in
            // fingerprints is among the rows shown.
            if (options_.in_model_only && !*row.in_model) continue;
        }
        if (options_.fingerprints) {
            // The path is converted only when it differs from the last one fingerprinted; an empty
            // source root is passed.
            if (row.path != fingerprint_path_source_) {
                fingerprint_path_source_.assign(row.path.data(), row.path.size());
                fingerprint_path_ = report_path(row.path, "");
            }
            row.fingerprint = fingerprints_.next(row, fingerprint_path_);
            row.identity_path = fingerprint_path_;
        }
        // The row's views into the buffers and the view hold only during this call; the next
        // iteration overwrites them.
        visit(row);
    }
}

}  // namespace glh::tool
