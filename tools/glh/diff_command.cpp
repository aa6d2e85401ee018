// glh diff: the violations of a new run against those of an old one, each
// new or unchanged, and the old run's fixed ones after them, matched by
// their fingerprints (lines do not enter them, so code moved by inserted
// lines stays unchanged). The old run is kept as compact rows and a table
// of fingerprints, never as the library's tree.
#include <deque>
#include <unordered_map>

#include "commands.h"
#include "exporters.h"

namespace glh::tool {

namespace {

// Texts that repeat from row to row (paths, procedure names) kept once.
class TextPool {
public:
    std::uint32_t add(std::string_view text) {
        const auto [it, added] = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
        if (added) texts_.push_back(&it->first);
        return it->second;
    }
    std::string_view at(std::uint32_t id) const { return *texts_[id]; }

private:
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<const std::string*> texts_;
};

constexpr std::uint32_t kNone = 0xffffffffu;

// One violation of the old run, as much as a report shows of it: 64 bytes.
struct OldRow {
    Fingerprint fingerprint;
    std::int64_t location = 0;
    std::int32_t line = 0;
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::uint32_t rule = 0;       // in the old run's rule list
    std::uint32_t place = 0;      // set, file and include file, in the place pool
    std::uint32_t procedure = 0;  // in the text pool
    std::uint32_t guideline = 0;  // in the text pool
    std::uint32_t next_same = kNone;  // the next row of the same fingerprint
    std::int8_t level = 0;
    std::int8_t in_model = -1;  // -1 without a model
    bool matched = false;       // a violation of the new run took it
};

struct Place {
    std::string_view set;
    std::string_view file;
    std::string_view include_file;
};

struct OldRun {
    TextPool texts;
    std::unordered_map<std::string, std::uint32_t> place_ids;
    std::vector<Place> places;
    // Rows in blocks, so that growing never copies them all.
    std::deque<OldRow> rows;
    std::vector<CatalogueRule> rules;
    // The first row of each fingerprint, by open addressing on the
    // fingerprint; the others follow through next_same, in row order.
    std::vector<std::uint32_t> first;

private:
    std::string key_;
    std::string last_key_;
    std::uint32_t last_place_ = 0;

public:

    std::uint32_t place(const ViolationRow& v) {
        // Rows of one place come together: the last one is kept at hand.
        key_.clear();
        key_.append(v.set).append(1, '\0').append(v.file).append(1, '\0').append(v.include_file);
        if (!places.empty() && key_ == last_key_) return last_place_;
        auto it = place_ids.find(key_);
        if (it == place_ids.end()) {
            it = place_ids.emplace(key_, static_cast<std::uint32_t>(places.size())).first;
            places.push_back(
                {texts.at(texts.add(v.set)), texts.at(texts.add(v.file)), texts.at(texts.add(v.include_file))});
        }
        last_key_ = key_;
        last_place_ = it->second;
        return last_place_;
    }

    std::size_t slot_of(const Fingerprint& fingerprint) const {
        const std::uint64_t mixed = (fingerprint.high ^ (fingerprint.low * 0xff51afd7ed558ccdULL)) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::size_t>(mixed >> 32 ^ mixed) & (first.size() - 1);
    }

    // Links the rows of each fingerprint, once every row is read.
    void index() {
        std::size_t capacity = 16;
        while (capacity < rows.size() + rows.size() / 2) capacity <<= 1;
        first.assign(capacity, kNone);
        for (std::size_t i = rows.size(); i-- > 0;) {
            // From the last row back, so that each chain is in row order.
            OldRow& row = rows[i];
            for (std::size_t slot = slot_of(row.fingerprint);; slot = (slot + 1) & (first.size() - 1)) {
                if (first[slot] == kNone) {
                    first[slot] = static_cast<std::uint32_t>(i);
                    break;
                }
                if (rows[first[slot]].fingerprint == row.fingerprint) {
                    row.next_same = first[slot];
                    first[slot] = static_cast<std::uint32_t>(i);
                    break;
                }
            }
        }
    }

    // Takes the first row of that fingerprint no violation took yet; false
    // when there is none.
    bool take(const Fingerprint& fingerprint) {
        for (std::size_t slot = slot_of(fingerprint);; slot = (slot + 1) & (first.size() - 1)) {
            if (first[slot] == kNone) return false;
            if (rows[first[slot]].fingerprint != fingerprint) continue;
            for (std::uint32_t i = first[slot]; i != kNone; i = rows[i].next_same) {
                if (!rows[i].matched) {
                    rows[i].matched = true;
                    return true;
                }
            }
            return false;
        }
    }
};

void read_old_run(const DiffOptions& options, OldRun& old) {
    QueryOptions old_options = options.query;
    old_options.file = options.old_file;
    old_options.fingerprints = true;
    ViolationQuery query(old_options);
    if (query.has_model()) query.level_descriptions();
    Progress progress("old violations");
    query.run([&](const ViolationRow& v) {
        if (old.rows.size() >= kNone) throw ToolError("more than 4294967294 violations in the old run");
        OldRow& row = old.rows.emplace_back();
        row.fingerprint = v.fingerprint;
        row.location = std::strtoll(std::string(v.location).c_str(), nullptr, 10);
        row.line = v.line;
        row.module_number = v.module_number;
        row.procedure_number = v.procedure_number;
        row.rule = static_cast<std::uint32_t>(v.rule_index);
        row.place = old.place(v);
        row.procedure = old.texts.add(v.procedure);
        row.guideline = old.texts.add(v.guideline);
        row.level = static_cast<std::int8_t>(v.level);
        row.in_model = v.in_model ? static_cast<std::int8_t>(*v.in_model) : std::int8_t{-1};
        progress.step();
    });
    old.rules = query.rules();
    old.index();
}

}  // namespace

CLI::App* add_diff_command(CLI::App& app, DiffOptions& options) {
    CLI::App* command =
        app.add_subcommand("diff", "Compare two runs: the new, unchanged and fixed violations; a gate on new ones");
    command->add_option("old", options.old_file, "GLH file of the earlier run")->required();
    add_query_options(*command, options.query);
    command->get_option("file")->description("GLH file of the new run");
    command->add_option("--format", options.format, "text, csv, json, sarif or markdown")
        ->check(CLI::IsMember({"text", "csv", "json", "sarif", "markdown"}));
    command->add_option("-o,--output", options.output, "Write to this file instead of the standard output");
    command->add_option("--source-root", options.source_root, "Paths in sarif output relative to this directory");
    command->add_flag("--csv-raw", options.csv_raw, "CSV cells as stored (see glh violations --help)");
    command->add_option("--max-results", options.max_results,
                        "SARIF: keep at most this many results, the most severe first (default 25000, what GitHub "
                        "code scanning takes in a run; 0 keeps all)");
    command->add_option("--markdown-limit", options.markdown_limit, "Bytes of markdown output before it is cut")
        ->check(CLI::Range(2048, 1 << 30));
    command->add_option("--fail-on-new", options.fail_on_new,
                        "Exit with code 2 when a new violation at this level or a more severe one is found "
                        "(mandatory, optional, informational, checking, or 1 to 4); deviated ones do not count");
    add_mark_options(*command, options.marks, false);
    command->footer(
        "Exit codes: 0 ok, 1 error, 2 the --fail-on-new gate failed.\n"
        "Examples:\n"
        "  glh diff main.glh branch.glh\n"
        "  glh diff main.glh branch.glh --analysis-model --format markdown -o comment.md --fail-on-new mandatory\n"
        "  glh diff main.glh branch.glh --format sarif --source-root . -o results.sarif");
    return command;
}

int run_diff(const DiffOptions& options) {
    std::optional<int> fail_on;
    if (options.fail_on_new) {
        fail_on = parse_level(*options.fail_on_new);
        if (!fail_on) {
            throw ToolError(fmt::format("--fail-on-new {}: expected mandatory, optional, informational, checking or "
                                        "1 to 4",
                                        printable(*options.fail_on_new)));
        }
    }
    RowMarks marks(options.marks);
    OldRun old;
    read_old_run(options, old);

    QueryOptions new_options = options.query;
    new_options.fingerprints = true;
    ViolationQuery query(new_options);
    if (query.has_model()) query.level_descriptions();
    marks.resolve(query);

    ExportOptions export_options;
    export_options.source_root = options.source_root;
    export_options.markdown_limit = options.markdown_limit;
    export_options.max_results = options.max_results;
    export_options.csv_raw = options.csv_raw;
    export_options.each_file = options.query.each_file;
    export_options.compared = true;
    export_options.diff = true;
    Output out(options.output, {options.old_file, options.query.file, options.marks.deviations});
    export_options.colour = options.format == "text" && out.is_terminal() && std::getenv("NO_COLOR") == nullptr;
    std::unique_ptr<ViolationWriter> writer;
    if (options.format == "csv") {
        writer = make_csv_writer(query, out, export_options);
    } else if (options.format == "json") {
        writer = make_json_writer(query, out, export_options);
    } else if (options.format == "sarif") {
        writer = make_sarif_writer(query, out, export_options);
    } else if (options.format == "markdown") {
        writer = make_markdown_writer(query, out, export_options);
    } else {
        writer = make_text_writer(query, out, export_options);
    }

    std::uint64_t gate_count = 0;
    const auto gate = [&](const ViolationRow& row) {
        if (fail_on && row.novelty == Novelty::fresh && gate_counts(row) && row.level <= *fail_on) ++gate_count;
    };
    Progress progress("violations");
    writer->begin();
    ViolationRow marked;
    query.run([&](const ViolationRow& row) {
        marked = row;
        marked.novelty = old.take(row.fingerprint) ? Novelty::unchanged : Novelty::fresh;
        marks.mark(marked);
        gate(marked);
        writer->row(marked);
        progress.step();
    });

    // The old run's violations that found no match, in their order; of
    // identical ones, the first ones found a match.
    std::unordered_map<std::string_view, std::size_t> new_rules;
    for (std::size_t i = 0; i < query.rules().size(); ++i) new_rules.emplace(query.rules()[i].id, i);
    char location[24];
    char identifier[32];
    for (const OldRow& stored : old.rows) {
        if (stored.matched) continue;
        const CatalogueRule& rule = old.rules[stored.rule];
        const Place& place = old.places[stored.place];
        ViolationRow row;
        row.set = place.set;
        row.file = place.file;
        row.include_file = place.include_file;
        row.path = row.include_file.empty() ? row.file : row.include_file;
        row.line = stored.line;
        row.location = std::string_view(
            location,
            static_cast<std::size_t>(fmt::format_to_n(location, sizeof location, "{}", stored.location).out - location));
        row.module_number = stored.module_number;
        row.procedure_number = stored.procedure_number;
        row.procedure = old.texts.at(stored.procedure);
        row.language_code = rule.language_code;
        row.language = language_display_name(rule.language_code);
        row.rule = std::string_view(
            identifier, static_cast<std::size_t>(
                            fmt::format_to_n(identifier, sizeof identifier, "{} {}", rule.number, rule.letter).out -
                            identifier));
        const auto in_new = new_rules.find(rule.id);
        row.rule_index = in_new != new_rules.end() ? in_new->second : query.rules().size();
        row.rule_id = &rule.id;
        row.rule_text = rule.text;
        row.extra_text = rule.extra_text;
        row.default_level = rule.default_level;
        row.level = stored.level;
        if (stored.in_model >= 0) row.in_model = stored.in_model == 1;
        row.guideline = old.texts.at(stored.guideline);
        row.fingerprint = stored.fingerprint;
        row.novelty = Novelty::absent;
        marks.mark(row);
        writer->row(row);
        progress.step();
    }
    writer->end();
    progress.clear();
    marks.finish();
    out.finish();
    if (fail_on && gate_count > 0) {
        std::cerr << fmt::format("glh: gate --fail-on-new {}: {} new {} at {} or above\n", level_name(*fail_on),
                                 gate_count, gate_count == 1 ? "violation" : "violations", level_name(*fail_on));
        return kExitGateFailed;
    }
    return kExitOk;
}

}  // namespace glh::tool
