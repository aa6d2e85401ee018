// SARIF 2.1.0 as GitHub code scanning reads it: one run whose tool.driver
// lists the rules of the languages read (each rule id once), then one result
// per violation with its rule, level, message, location relative to
// %SRCROOT% and a fingerprint that survives line shifts. Results are written
// as they come.
#include <cctype>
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
                   "          \"name\": \"glh\",\n          \"version\": \"{}\",\n          \"rules\": [",
                   GLH_TOOL_VERSION);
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
        out_.write("      \"results\": [");
    }

    void row(const ViolationRow& v) override {
        auto& b = out_.buffer();
        if (count_ == 0 || v.path != paths_.source) {
            paths_.source.assign(v.path.data(), v.path.size());
            paths_.path = report_path(v.path, options_.source_root);
            paths_.absolute = is_absolute_path(paths_.path);
            paths_.uri = paths_.absolute ? file_uri(paths_.path) : uri_path(paths_.path);
            // A relative path that leaves the source root is not under
            // %SRCROOT%: written as it is, without a base.
            paths_.under_root = !paths_.absolute && !leaves_its_root(paths_.path);
        }
        out_.write(count_ == 0 ? "\n        {\"ruleId\": " : ",\n        {\"ruleId\": ");
        // What a rule's results share is escaped once per rule.
        if (v.rule_index < rules_written_) {
            std::string& head = rule_heads_[v.rule_index];
            if (head.empty()) head = result_head(v);
            out_.write(head);
        } else {
            out_.write(result_head(v));
        }
        out_.print(", \"level\": \"{}\", \"message\": {{\"text\": ", sarif_level(v.level));
        if (v.rule_index < rules_written_) {
            std::string& message = rule_messages_[v.rule_index];
            if (message.empty()) message = json_string(v.rule_text.empty() ? std::string_view(v.rule) : v.rule_text);
            out_.write(message);
        } else {
            append_json_string(b, v.rule_text.empty() ? std::string_view(v.rule) : v.rule_text);
        }
        out_.write("}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": ");
        append_json_string(b, paths_.uri);
        out_.write(paths_.under_root ? ", \"uriBaseId\": \"%SRCROOT%\"}" : "}");
        if (v.line > 0) fmt::format_to(std::back_inserter(b), ", \"region\": {{\"startLine\": {}}}", v.line);
        out_.write("}");
        if (!v.procedure.empty()) {
            out_.write(", \"logicalLocations\": [{\"name\": ");
            append_json_string(b, v.procedure);
            out_.write(", \"kind\": \"function\"}]");
        }
        out_.write("}], \"partialFingerprints\": {\"glhViolation/v1\": ");
        append_json_string(b, v.fingerprint.hex());
        out_.write("}");
        if (v.novelty != Novelty::not_compared) out_.print(", \"baselineState\": \"{}\"", novelty_name(v.novelty));
        if (v.deviation != nullptr) {
            // Accepted outside the code: in the deviations file.
            out_.write(", \"suppressions\": [{\"kind\": \"external\", \"status\": \"accepted\", \"justification\": ");
            append_json_string(b, v.deviation->justification);
            out_.write(", \"properties\": {\"id\": ");
            append_json_string(b, v.deviation->id);
            out_.write(", \"approvedBy\": ");
            append_json_string(b, v.deviation->approved_by);
            out_.write(", \"approvedOn\": ");
            append_json_string(b, v.deviation->approved_on);
            if (!v.deviation->expires.empty()) {
                out_.write(", \"expires\": ");
                append_json_string(b, v.deviation->expires);
            }
            out_.write("}}]");
        }
        out_.print(", \"properties\": {{\"level\": \"{}\", \"location\": ", level_name(v.level));
        append_json_string(b, v.location);
        if (v.in_model) out_.print(", \"inModel\": {}", *v.in_model ? "true" : "false");
        if (!v.guideline.empty()) {
            out_.write(", \"guideline\": ");
            append_json_string(b, v.guideline);
        }
        out_.write("}}");
        ++count_;
        out_.maybe_flush();
    }

    void end() override {
        auto& b = out_.buffer();
        out_.write(count_ == 0 ? "],\n" : "\n      ],\n");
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
        if (count_ > kGitHubResultsPerRun) {
            std::cerr << "glh: warning: " << count_
                      << " results in one SARIF run; GitHub code scanning keeps at most 25000 a run (narrow the "
                         "export with --min-level, --rule, --set or --file-module)\n";
        }
    }

private:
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
        if (!guideline.empty()) {
            out_.write(", \"name\": ");
            append_json_string(b, fmt::format("{} {}", model, guideline));
        }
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
    std::uint64_t count_ = 0;
    ReportPathCache paths_;
};

}  // namespace

std::unique_ptr<ViolationWriter> make_sarif_writer(ViolationQuery& query, Output& out, const ExportOptions& options) {
    return std::make_unique<SarifWriter>(query, out, options);
}

}  // namespace glh::tool
