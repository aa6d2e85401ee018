/*
 * Reads a TOML deviations file, a "version" key plus [[deviation]] tables, checking every entry's
 * keys and value types and rejecting repeated ids. resolve then ties each entry's rule or
 * guideline to catalogue rule ids of one query, marks expired entries and gathers warnings; it
 * must run before covering. covering gives each violation row the first live entry, in file order,
 * whose rules, procedure, path globs and class all accept it, and counts it there. warnings
 * reports resolve's problems plus live entries that covered nothing.
 */
#include "deviations.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fnmatch.h>
#include <set>

#include "api/reader.h"
#include "filters/scope_model.h"
#include "tool_output.h"

namespace glh::tool {

namespace {

// People write a few hundred deviations at most.
constexpr std::size_t kDeviationsLimit = std::size_t{16} << 20;

// Zero-padded so that dates compare correctly as text in resolve: 2026-3-5 becomes "2026-03-05",
// which sorts before "2026-12-31".
std::string date_text(const toml::date& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, static_cast<int>(date.month), static_cast<int>(date.day));
}

// The keys of an entry, and whether each must be there.
struct Key {
    const char* name;
    bool required;
};
// read() rejects any key not listed here and fails on the first required key, in this order, that
// is absent.
constexpr Key kKeys[] = {{"id", true},        {"rule", false},          {"language", false},
                         {"guideline", false}, {"paths", false},        {"procedure", false},
                         {"class", false},     {"justification", true}, {"approved_by", true},
                         {"approved_on", true}, {"expires", false}};

// Reads one [[deviation]] table; index is its 1-based position in the file and appears in every
// message.
class EntryReader {
public:
    EntryReader(const toml::table& table, std::size_t index) : table_(table), index_(index) {}

    // Gives "deviation 3 (ID): problem" once the id is known, else "deviation 3: problem"; the
    // constructor adds the "deviations PATH: " prefix.
    [[noreturn]] void fail(const std::string& problem) const {
        throw ToolError(fmt::format("deviation {}{}: {}", index_,
                                    id_.empty() ? std::string() : " (" + id_ + ")", problem));
    }

    // An absent key gives "", so callers treat empty as "not given"; a present value that is empty
    // or only blanks and tabs fails, so an empty result never means a key was written.
    std::string text(const char* name) {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return "";
        const auto* value = node->as_string();
        if (value == nullptr) fail(fmt::format("\"{}\" is not a text", name));
        const std::string& text = value->get();
        if (text.empty() || text.find_first_not_of(" \t") == std::string::npos) {
            fail(fmt::format("\"{}\" is empty", name));
        }
        return text;
    }

    // Needs a TOML date value, not a quoted text; absent gives "".
    std::string date(const char* name) {
        const toml::node* node = table_.get(name);
        if (node == nullptr) return "";
        const auto* value = node->as_date();
        if (value == nullptr) fail(fmt::format("\"{}\" is not a date (write it as 2026-12-31)", name));
        return date_text(value->get());
    }

    // Absent gives an empty list; a present list must hold at least one item, each a non-empty
    // text.
    std::vector<std::string> texts(const char* name) {
        std::vector<std::string> texts;
        const toml::node* node = table_.get(name);
        if (node == nullptr) return texts;
        const auto* array = node->as_array();
        if (array == nullptr) fail(fmt::format("\"{}\" is not a list of texts", name));
        for (const toml::node& item : *array) {
            const auto* value = item.as_string();
            if (value == nullptr || value->get().empty()) fail(fmt::format("\"{}\" holds something not a text", name));
            texts.push_back(value->get());
        }
        if (texts.empty()) fail(fmt::format("\"{}\" is empty", name));
        return texts;
    }

    Deviation read() {
        // The id first, so that every later problem names it.
        if (const toml::node* id = table_.get("id"); id != nullptr && id->is_string()) id_ = id->as_string()->get();
        // Unknown keys are checked before required ones, so a misspelt "justification" is reported
        // as unknown rather than as missing.
        for (const auto& member : table_) {
            const std::string_view name = member.first.str();
            const auto known = std::find_if(std::begin(kKeys), std::end(kKeys),
                                            [name](const Key& k) { return name == k.name; });
            if (known == std::end(kKeys)) fail(fmt::format("unknown key \"{}\"", printable(name)));
        }
        Deviation d;
        d.id = text("id");
        id_ = d.id;
        // text("id") above returned "" for an absent id; this loop is what then fails with "no
        // \"id\"".
        for (const Key& key : kKeys) {
            if (key.required && table_.get(key.name) == nullptr) fail(fmt::format("no \"{}\"", key.name));
        }
        d.rule = text("rule");
        d.language = text("language");
        d.guideline = text("guideline");
        // Exactly one of the two: giving both or neither fails.
        if (d.rule.empty() == d.guideline.empty()) fail("give either \"rule\" or \"guideline\"");
        if (!d.language.empty() && d.rule.empty()) fail("\"language\" goes with \"rule\"");
        d.paths = texts("paths");
        d.procedure = text("procedure");
        d.class_name = text("class");
        d.justification = text("justification");
        d.approved_by = text("approved_by");
        d.approved_on = date("approved_on");
        d.expires = date("expires");
        return d;
    }

private:
    const toml::table& table_;
    std::size_t index_;
    std::string id_;
};

// The search for ']' starts at g + 2, so in "[]a]" the first ']' is a member of the class; with no
// closing ']' the '[' is matched as a literal character.
bool class_matches(std::string_view glob, std::size_t g, std::string_view path, std::size_t p) {
    // One character class at glob[g] == '[' against path[p]; the shell's
    // own matcher reads it.
    const std::size_t close = glob.find(']', g + 2);
    if (close == std::string_view::npos) return path[p] == '[';
    const std::string pattern(glob.substr(g, close - g + 1));
    const char subject[2] = {path[p], '\0'};
    return ::fnmatch(pattern.c_str(), subject, 0) == 0;
}

// Must agree with class_matches: the index after the ']' for a class, or g + 1 when '[' was
// literal.
std::size_t class_end(std::string_view glob, std::size_t g) {
    const std::size_t close = glob.find(']', g + 2);
    return close == std::string_view::npos ? g + 1 : close + 1;
}

}  // namespace

bool path_matches(std::string_view glob, std::string_view path) {
    std::size_t g = 0;
    std::size_t p = 0;
    // Where to resume after the last '*' or '**': the glob after it, and
    // the path position it has taken up to.
    std::size_t star_glob = std::string_view::npos;
    std::size_t star_path = 0;
    bool star_crosses = false;
    while (p < path.size()) {
        if (g < glob.size() && glob[g] == '*') {
            // Only the last star seen is kept, so star_crosses describes that one.
            star_crosses = g + 1 < glob.size() && glob[g + 1] == '*';
            g += star_crosses ? 2 : 1;
            // "**/" also matches no directory at all.
            if (star_crosses && g < glob.size() && glob[g] == '/' &&
                path_matches(glob.substr(g + 1), path.substr(p))) {
                return true;
            }
            star_glob = g;
            star_path = p;
            continue;
        }
        if (g < glob.size() &&
            (glob[g] == '?' ? path[p] != '/'
                            : glob[g] == '[' ? class_matches(glob, g, path, p) : glob[g] == path[p])) {
            g = glob[g] == '[' ? class_end(glob, g) : g + 1;
            ++p;
            continue;
        }
        // No star to grow, or a single star that would have to take a '/', ends the match.
        if (star_glob == std::string_view::npos || (!star_crosses && path[star_path] == '/')) return false;
        g = star_glob;
        p = ++star_path;
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    return g == glob.size();
}

// Same YYYY-MM-DD form as date_text, so resolve can compare it with "expires" as text.
std::string today_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return fmt::format("{:04}-{:02}-{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

// Every problem, including an entry's own, is thrown as ToolError "deviations PATH: ...", with
// line and column for TOML syntax errors.
Deviations::Deviations(const std::string& path) : path_(path) {
    const std::string text = read_input_file(path, "deviations", kDeviationsLimit);
    const auto failure = [&](const std::string& problem) {
        return ToolError(fmt::format("deviations {}: {}", printable(path), printable(problem)));
    };
    toml::table document;
    try {
        document = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw failure(fmt::format("line {}, column {}: {}", e.source().begin.line, e.source().begin.column,
                                  e.description()));
    }
    // The version is checked before the other keys, so a file of another version fails on its
    // version alone.
    const toml::node* version = document.get("version");
    if (version == nullptr || !version->is_integer()) throw failure("no \"version\" (write version = 1 first)");
    if (version->as_integer()->get() != kDeviationsVersion) {
        throw failure(fmt::format("written in version {}; this glh reads version {}", version->as_integer()->get(),
                                  kDeviationsVersion));
    }
    for (const auto& [key, value] : document) {
        if (key.str() != "version" && key.str() != "deviation") {
            throw failure(fmt::format("unknown key \"{}\"", key.str()));
        }
    }
    const toml::node* list = document.get("deviation");
    // An absent "deviation" gives no entries; a present one must be an array of tables.
    if (list != nullptr && !list->is_array_of_tables()) throw failure("\"deviation\" is not a list of [[deviation]] tables");
    std::set<std::string> ids;
    if (list != nullptr) {
        std::size_t index = 0;
        for (const toml::node& node : *list->as_array()) {
            try {
                // Pre-increment makes the index 1-based.
                entries_.push_back(EntryReader(*node.as_table(), ++index).read());
            } catch (const ToolError& e) {
                throw failure(e.what());
            }
            // Each id may appear only once; the second use fails with its own index.
            if (!ids.insert(entries_.back().id).second) {
                throw failure(fmt::format("deviation {}: the id \"{}\" is used twice", index, entries_.back().id));
            }
        }
    }
}

Deviations::~Deviations() = default;

// Resets rule_ids, covered and problems on every call, so it can be run again for another query.
// Problems become warnings, not errors; only an out-of-memory result throws. Expiry is a text
// comparison: "2026-01-01" < today "2026-06-30" marks the entry expired, and an entry expiring
// today is still live.
void Deviations::resolve(const ViolationQuery& query, const std::string& today) {
    problems_.clear();
    const auto warn = [&](const Deviation& d, const std::string& problem) {
        problems_.push_back(fmt::format("deviation {}: {}", d.id, problem));
    };
    for (Deviation& d : entries_) {
        d.rule_ids.clear();
        d.covered = 0;
        d.expired = !d.expires.empty() && d.expires < today;
        if (d.expired) warn(d, fmt::format("expired on {}", d.expires));
        if (!d.rule.empty()) {
            // When the rule parses, its first part must equal rule.number, its second the letter
            // regardless of case, and the language when one resolved; otherwise rule.id must equal
            // the text exactly. A rule id is added once even if several catalogue rows match.
            const auto identifier = parse_rule_identifier(d.rule);
            std::optional<int> language;
            if (!d.language.empty()) {
                language = parse_language(d.language);
                // An unknown language leaves language empty, so the entry then matches the rule in
                // every language.
                if (!language) warn(d, fmt::format("unknown language \"{}\"", d.language));
            }
            for (const CatalogueRule& rule : query.rules()) {
                const bool same = identifier ? rule.number == identifier->first &&
                                                   std::toupper(static_cast<unsigned char>(rule.letter)) ==
                                                       std::toupper(static_cast<unsigned char>(identifier->second)) &&
                                                   (!language || rule.language_code == *language)
                                             : rule.id == d.rule;
                if (same && std::find(d.rule_ids.begin(), d.rule_ids.end(), rule.id) == d.rule_ids.end()) {
                    d.rule_ids.push_back(rule.id);
                }
            }
            if (d.rule_ids.empty()) warn(d, fmt::format("unknown rule \"{}\"", d.rule));
        } else {
            // "MODEL GUIDELINE": the model name holds no blank at its end.
            const std::size_t blank = d.guideline.find_last_of(' ');
            std::string model;
            try {
                if (blank != std::string::npos) model = query.file().find_model(d.guideline.substr(0, blank));
            } catch (const ToolError&) {
                model.clear();
            }
            const std::string number = blank == std::string::npos ? "" : d.guideline.substr(blank + 1);
            for (const CatalogueRule& rule : query.rules()) {
                if (!model.empty() && guideline_in_model(rule.model_text, model) == number &&
                    std::find(d.rule_ids.begin(), d.rule_ids.end(), rule.id) == d.rule_ids.end()) {
                    d.rule_ids.push_back(rule.id);
                }
            }
            if (d.rule_ids.empty()) warn(d, fmt::format("unknown guideline \"{}\"", d.guideline));
        }
        // One Reader is opened on first need for the query's file and set, and kept for covering;
        // result 2 means the class is unknown, any result other than 0 or 2 throws.
        if (!d.class_name.empty()) {
            if (!classes_) {
                classes_ = std::make_unique<Reader>();
                classes_->init_for_file(query.file().path().c_str(), query.set_name().c_str());
            }
            const int result = classes_->set_class_filter(d.class_name.c_str());
            check_reads(*classes_, query.file().path());
            if (result == 2) warn(d, fmt::format("unknown class \"{}\"", d.class_name));
            if (result != 0 && result != 2) throw ToolError("cannot read the classes: out of memory");
        }
    }
}

// Expired entries and those whose rule ids lack the row's rule are skipped. Only the first
// accepting entry has covered increased, so a row that two entries accept counts for the earlier
// one.
const Deviation* Deviations::covering(const ViolationRow& row) {
    for (Deviation& d : entries_) {
        if (d.expired || std::find(d.rule_ids.begin(), d.rule_ids.end(), *row.rule_id) == d.rule_ids.end()) continue;
        if (!d.procedure.empty() && row.procedure != d.procedure) continue;
        if (!d.paths.empty() && std::none_of(d.paths.begin(), d.paths.end(), [&](const std::string& glob) {
                // Globs are matched against report_path(row.path, ""), not the raw row path.
                return path_matches(glob, report_path(row.path, ""));
            })) {
            continue;
        }
        if (!d.class_name.empty()) {
            const ScopeModel* model = classes_ ? classes_->scope_model() : nullptr;
            const class_scope* scope = model ? model->find_class(d.class_name.c_str()) : nullptr;
            // An entry whose class was not found never covers anything.
            if (scope == nullptr ||
                !model->class_accepts(*scope, {row.module_number, row.procedure_number, row.line})) {
                continue;
            }
        }
        ++d.covered;
        return &d;
    }
    return nullptr;
}

// Expired or unresolved entries are left out here because resolve already warned about them; an
// unused entry is only known after every row went through covering.
std::vector<std::string> Deviations::warnings() const {
    std::vector<std::string> lines = problems_;
    for (const Deviation& d : entries_) {
        if (!d.expired && !d.rule_ids.empty() && d.covered == 0) {
            lines.push_back(fmt::format("deviation {}: covers no violation", d.id));
        }
    }
    return lines;
}

}  // namespace glh::tool
