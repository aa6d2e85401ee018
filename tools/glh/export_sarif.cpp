// SARIF 2.1.0 as GitHub code scanning reads it: one run whose tool.driver
// lists the rules of the languages read (each rule id once), then one result
// per violation with its rule, level, message, location relative to
// %SRCROOT% and a fingerprint that survives line shifts. Results are written
// as they come.
#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include "config/language_names.h"
#include "deviations.h"
#include "exporters.h"

namespace glh::tool {

namespace {

// GitHub code scanning keeps at most this many results of a run.
constexpr std::uint64_t kGitHubResultsPerRun = 25000;

bool is_absolute_path(std::string_view path) {
    return (!path.empty() && path[0] == '/') ||
           (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
            path[2] == '/');
}

// A path as a URI reference: characters outside the unreserved set and
// '/' are percent-encoded; ':' too unless `colon` (in a relative reference
// it would read as the end of a scheme).
std::string uri_path(std::string_view path, bool colon = false) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || (c != '\0' && std::strchr("-._~/", c) != nullptr) || (colon && c == ':')) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

// Whether a relative path climbs above the directory it starts from:
// "../a", "src/../../a" (but not "src/../a").
bool leaves_its_root(std::string_view path) {
    int depth = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment != "..") {
            ++depth;
        } else if (--depth < 0) {
            return true;
        }
    }
    return false;
}

// A rule's name for readers that show one: its text's words run together
// in upper camel case ("NoBracketsToLoopBody"), at most eight of them; the
// rule id when the text has no letters.
std::string readable_name(const CatalogueRule& rule) {
    std::string name;
    int words = 0;
    bool start = true;
    for (char c : rule.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte)) {
            if (!start && ++words == 8) break;
            start = true;
            continue;
        }
        name += start ? static_cast<char>(std::toupper(byte)) : c;
        start = false;
    }
    return name.empty() ? rule.id : name;
}

std::string file_uri(std::string path) {
    if (!path.empty() && path[0] != '/') path.insert(0, "/");
    return "file://" + uri_path(path, true);
}

class SarifWriter : public ViolationWriter {
public:
    SarifWriter(ViolationQuery& query, Output& out, const ExportOptions& options)
        : query_(query), out_(out), options_(options) {}

    void begin() override {
        auto& b = out_.buffer();
        out_.print("{{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n  \"version\": \"2.1.0\",\n"
                   "  \"runs\": [\n    {{\n      \"tool\": {{\n        \"driver\": {{\n"
                   "          \"name\": \"glh\",\n          \"fullName\": \"glh {}\",\n"
                   "          \"version\": \"{}\",\n          \"semanticVersion\": \"{}\",\n          \"rules\": [",
                   GLH_TOOL_VERSION, GLH_TOOL_VERSION, GLH_TOOL_VERSION);
        rules_written_ = query_.rules().size();
        rule_heads_.assign(rules_written_, std::string());
        rule_messages_.assign(rules_written_, std::string());
        // A rule listed twice in a catalogue is one rule object (the rules
        // of a driver are unique); its results all name the first.
        rule_objects_.assign(rules_written_, 0);
        std::unordered_map<std::string_view, std::size_t> objects;
        for (std::size_t i = 0; i < rules_written_; ++i) {
            const auto [object, added] = objects.emplace(query_.rules()[i].id, objects.size());
            rule_objects_[i] = object->second;
            if (!added) continue;
            rule(query_.rules()[i], i == 0);
            out_.maybe_flush();
        }
        out_.write(rules_written_ == 0 ? "]\n        }\n      },\n" : "\n          ]\n        }\n      },\n");
        if (!options_.source_root.empty()) {
            // A root written as an absolute path of any system (C:\src too)
            // is taken as it is.
            std::string root = report_path(options_.source_root, "");
            if (!is_absolute_path(root)) {
                root = std::filesystem::absolute(root).lexically_normal().generic_string();
            }
            if (root.empty() || root.back() != '/') root += '/';
            out_.write("      \"originalUriBaseIds\": {\"%SRCROOT%\": {\"uri\": ");
            append_json_string(b, file_uri(root));
            out_.write("}},\n");
        }
        // The category GitHub keeps the run's results under: one per set.
        out_.write("      \"automationDetails\": {\"id\": ");
        append_json_string(b, "glh/" + (options_.each_file ? std::string("each-file") : query_.set_name()) + "/");
        out_.write("},\n      \"results\": [");
    }

    void row(const ViolationRow& v) override {
        ++count_;
        if (options_.max_results == 0) {
            write_result(v);
            return;
        }
        // The most severe results are kept: while the selection is full, a
        // result that would not enter it is not even written out.
        if (kept_.size() == options_.max_results && !before(v, kept_.front().rank)) {
            ++left_out_[level_slot(v.level)];
            return;
        }
        Kept kept{Rank{v.level, std::string(v.path), v.line, count_}, {}};
        fmt::memory_buffer text;
        result(v, text);
        kept.text.assign(text.data(), text.size());
        if (kept_.size() == options_.max_results) {
            std::pop_heap(kept_.begin(), kept_.end());
            ++left_out_[level_slot(kept_.back().rank.level)];
            kept_.back() = std::move(kept);
        } else {
            kept_.push_back(std::move(kept));
        }
        std::push_heap(kept_.begin(), kept_.end());
    }

    // One result object, into `b`.
    void result(const ViolationRow& v, fmt::memory_buffer& b) {
        if (!paths_started_ || v.path != paths_.source) {
            paths_.source.assign(v.path.data(), v.path.size());
            paths_.path = report_path(v.path, options_.source_root);
            paths_.absolute = is_absolute_path(paths_.path);
            paths_.uri = paths_.absolute ? file_uri(paths_.path) : uri_path(paths_.path);
            // A relative path that leaves the source root is not under
            // %SRCROOT%: written as it is, without a base.
            paths_.under_root = !paths_.absolute && !leaves_its_root(paths_.path);
            paths_started_ = true;
        }
        append(b, "{\"ruleId\": ");
        // What a rule's results share is escaped once per rule.
        if (v.rule_index < rules_written_) {
            std::string& head = rule_heads_[v.rule_index];
            if (head.empty()) head = result_head(v);
            append(b, head);
        } else {
            append(b, result_head(v));
        }
        fmt::format_to(std::back_inserter(b), ", \"level\": \"{}\", \"message\": {{\"text\": ", sarif_level(v.level));
        if (v.rule_index < rules_written_) {
            std::string& message = rule_messages_[v.rule_index];
            if (message.empty()) message = json_string(v.rule_text.empty() ? std::string_view(v.rule) : v.rule_text);
            append(b, message);
        } else {
            append_json_string(b, v.rule_text.empty() ? std::string_view(v.rule) : v.rule_text);
        }
        append(b, "}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": ");
        append_json_string(b, paths_.uri);
        append(b, paths_.under_root ? ", \"uriBaseId\": \"%SRCROOT%\"}" : "}");
        if (v.line > 0) fmt::format_to(std::back_inserter(b), ", \"region\": {{\"startLine\": {}}}", v.line);
        append(b, "}");
        if (!v.procedure.empty()) {
            append(b, ", \"logicalLocations\": [{\"name\": ");
            append_json_string(b, v.procedure);
            append(b, ", \"kind\": \"function\"}]");
        }
        append(b, "}], \"partialFingerprints\": {\"glhViolation/v1\": ");
        append_json_string(b, v.fingerprint.hex());
        append(b, "}");
        if (v.novelty != Novelty::not_compared) fmt::format_to(std::back_inserter(b), ", \"baselineState\": \"{}\"", novelty_name(v.novelty));
        if (v.deviation != nullptr) {
            // Accepted outside the code: in the deviations file.
            append(b, ", \"suppressions\": [{\"kind\": \"external\", \"status\": \"accepted\", \"justification\": ");
            append_json_string(b, v.deviation->justification);
            append(b, ", \"properties\": {\"id\": ");
            append_json_string(b, v.deviation->id);
            append(b, ", \"approvedBy\": ");
            append_json_string(b, v.deviation->approved_by);
            append(b, ", \"approvedOn\": ");
            append_json_string(b, v.deviation->approved_on);
            if (!v.deviation->expires.empty()) {
                append(b, ", \"expires\": ");
                append_json_string(b, v.deviation->expires);
            }
            append(b, "}}]");
        }
        fmt::format_to(std::back_inserter(b), ", \"properties\": {{\"level\": \"{}\", \"location\": ", level_name(v.level));
        append_json_string(b, v.location);
        if (v.in_model) fmt::format_to(std::back_inserter(b), ", \"inModel\": {}", *v.in_model ? "true" : "false");
        if (!v.guideline.empty()) {
            append(b, ", \"guideline\": ");
            append_json_string(b, v.guideline);
        }
        append(b, "}}");
    }

    void end() override {
        auto& b = out_.buffer();
        if (options_.max_results != 0) {
            std::sort(kept_.begin(), kept_.end(),
                      [](const Kept& x, const Kept& y) { return x.rank.sequence < y.rank.sequence; });
            for (const Kept& kept : kept_) {
                separate();
                out_.write(kept.text);
                out_.maybe_flush();
            }
        }
        out_.write(written_ == 0 ? "],\n" : "\n      ],\n");
        const std::uint64_t left_out = left_out_[0] + left_out_[1] + left_out_[2] + left_out_[3] + left_out_[4];
        if (left_out > 0) {
            // The run says what it left out, by level.
            out_.print("      \"invocations\": [{{\"executionSuccessful\": true, \"toolExecutionNotifications\": "
                       "[{{\"level\": \"warning\", \"descriptor\": {{\"id\": \"glh/results-left-out\"}}, "
                       "\"message\": {{\"text\": \"{} of {} results left out: at most {} are kept, the most "
                       "severe first (glh --max-results).\"}}, \"properties\": {{\"leftOut\": {{",
                       left_out, count_, options_.max_results);
            for (int level = 1; level <= kLevelCount; ++level) {
                out_.print("{}\"{}\": {}", level == 1 ? "" : ", ", level_name(level),
                           left_out_[static_cast<std::size_t>(level)]);
            }
            if (left_out_[0] > 0) out_.print(", \"other\": {}", left_out_[0]);
            out_.write("}}}]}],\n");
        }
        out_.write("      \"properties\": {\"glhFile\": ");
        append_json_string(b, query_.file().path());
        out_.write(", \"set\": ");
        if (options_.each_file) {
            out_.write("null");
        } else {
            append_json_string(b, query_.set_name());
        }
        out_.write(", \"model\": ");
        if (const std::string model = query_.model_label(); !model.empty()) {
            append_json_string(b, model);
        } else {
            out_.write("null");
        }
        out_.write("}\n    }\n  ]\n}\n");
        if (left_out > 0) {
            std::cerr << fmt::format("glh: warning: {} of {} results left out of the SARIF run (at most {} are kept, "
                                     "the most severe first; left out: {} Mandatory, {} Optional, {} Informational, "
                                     "{} Checking); --max-results 0 keeps all\n",
                                     left_out, count_, options_.max_results, left_out_[1], left_out_[2],
                                     left_out_[3], left_out_[4] + left_out_[0]);
        } else if (written_ > kGitHubResultsPerRun) {
            std::cerr << "glh: warning: " << written_
                      << " results in one SARIF run; GitHub code scanning keeps at most 25000 a run (narrow the "
                         "export with --min-level, --rule, --set or --file-module)\n";
        }
    }

private:
    // Where a result stands among those kept: more severe first, then by
    // path and line, then in the order they came.
    struct Rank {
        int level = 0;
        std::string path;
        std::int32_t line = 0;
        std::uint64_t sequence = 0;

        bool operator<(const Rank& other) const {
            return std::tie(level, path, line, sequence) <
                   std::tie(other.level, other.path, other.line, other.sequence);
        }
    };
    struct Kept {
        Rank rank;
        std::string text;
        // A heap of the kept results has the least severe on top.
        bool operator<(const Kept& other) const { return rank < other.rank; }
    };

    // Whether the violation (the next in order) ranks before `rank`,
    // without making a Rank of it.
    bool before(const ViolationRow& v, const Rank& rank) const {
        if (v.level != rank.level) return v.level < rank.level;
        const int order = v.path.compare(rank.path);
        if (order != 0) return order < 0;
        return v.line < rank.line;  // an equal one came later
    }

    static std::size_t level_slot(int level) {
        return level >= 1 && level <= kLevelCount ? static_cast<std::size_t>(level) : 0;
    }

    void separate() {
        out_.write(written_ == 0 ? "\n        " : ",\n        ");
        ++written_;
    }

    void write_result(const ViolationRow& v) {
        separate();
        result(v, out_.buffer());
        out_.maybe_flush();
    }

    static void append(fmt::memory_buffer& b, std::string_view text) { b.append(text); }

    // The rule id and index of a result.
    std::string result_head(const ViolationRow& v) const {
        std::string head = json_string(*v.rule_id);
        if (v.rule_index < rules_written_) head += fmt::format(", \"ruleIndex\": {}", rule_objects_[v.rule_index]);
        return head;
    }

    const char* sarif_level(int level) const {
        return level >= 1 && level <= kLevelCount ? options_.sarif_levels[level - 1].c_str() : "warning";
    }

    void rule(const CatalogueRule& rule, bool first) {
        auto& b = out_.buffer();
        out_.write(first ? "\n            {\"id\": " : ",\n            {\"id\": ");
        append_json_string(b, rule.id);
        const std::string& model = query_.model_for_language(rule.language_code);
        const std::string_view guideline = query_.has_model() ? guideline_in_model(rule.model_text, model) : "";
        out_.write(", \"name\": ");
        append_json_string(b, guideline.empty() ? readable_name(rule) : fmt::format("{} {}", model, guideline));
        const std::string_view text = rule.text.empty() ? std::string_view(rule.identifier) : rule.text;
        out_.write(", \"shortDescription\": {\"text\": ");
        append_json_string(b, text);
        out_.write("}, \"fullDescription\": {\"text\": ");
        append_json_string(b, rule.extra_text.empty() ? std::string(text) : std::string(text) + " " + rule.extra_text);
        out_.write("}, \"help\": {\"text\": ");
        append_json_string(b, rule.extra_text.empty() ? text : std::string_view(rule.extra_text));
        const int default_level = rule.default_level >= 1 && rule.default_level <= kLevelCount ? rule.default_level : 1;
        out_.print("}}, \"defaultConfiguration\": {{\"level\": \"{}\"}}, \"properties\": {{\"language\": ",
                   sarif_level(default_level));
        append_json_string(b, language_display_name(rule.language_code));
        out_.write(", \"rule\": ");
        append_json_string(b, rule.identifier);
        if (!guideline.empty()) {
            out_.write(", \"guideline\": ");
            append_json_string(b, guideline);
        }
        out_.print(", \"defaultLevel\": \"{}\", \"models\": [", level_name(default_level));
        bool first_model = true;
        for (const std::string& model : query_.file().models()) {
            if (!AnalysisFile::rule_in_model(rule, model)) continue;
            out_.write(first_model ? "{\"model\": " : ", {\"model\": ");
            append_json_string(b, model);
            out_.print(", \"level\": \"{}\"}}", level_name(AnalysisFile::rule_level(rule, model)));
            first_model = false;
        }
        out_.write("]}}");
    }

    ViolationQuery& query_;
    Output& out_;
    const ExportOptions& options_;
    std::size_t rules_written_ = 0;
    std::vector<std::string> rule_heads_;     // per rule: its results' "ruleId" and "ruleIndex"
    std::vector<std::string> rule_messages_;  // per rule: its results' message text as JSON
    std::vector<std::size_t> rule_objects_;   // per rule: the position of its rule object
    std::uint64_t count_ = 0;    // results handed in
    std::uint64_t written_ = 0;  // results written
    std::vector<Kept> kept_;     // with a cap: the most severe so far
    std::array<std::uint64_t, kLevelCount + 1> left_out_ = {};  // by level; [0] outside 1..4
    ReportPathCache paths_;
    bool paths_started_ = false;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_sarif_writer(ViolationQuery& query, Output& out, const ExportOptions& options) {
    return std::make_unique<SarifWriter>(query, out, options);
}

}  // namespace glh::tool
