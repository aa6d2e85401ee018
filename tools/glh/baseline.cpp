/*
 * Keeps baseline fingerprints grouped by path and procedure and matches new violations against
 * them one for one. write_baseline writes a fixed layout sorted by path, procedure, rule and
 * fingerprint. read_baseline first tries CanonicalReader, a quick reader for exactly that layout,
 * and on any mismatch starts over with BaselineReader, a streaming SAX handler that checks the
 * structure and reports the first problem. Both readers call Baseline::add once per entry. finish
 * must run before take, because it sorts the fingerprints into per-group ranges that take
 * binary-searches, and each stored fingerprint can be taken only once.
 */
#include "baseline.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "tool_output.h"

namespace glh::tool {

namespace {

// group_of returns this when a lookup that may not add finds no group; take treats it as no match.
constexpr std::uint32_t kNoGroup = 0xffffffffu;

// The layout write_baseline gives, line by line, read without a general
// JSON parser: a million entries take a tenth of the time. Anything else
// (a file edited by hand, a damaged one) is read by the JSON parser, which
// names what is wrong.
class CanonicalReader {
public:
    explicit CanonicalReader(std::string_view text) : text_(text) {}

    // Adds the entries to `baseline`; false (with `baseline` in any state)
    // when the text is not in the canonical layout.
    bool read(Baseline& baseline) {
        // The header must match byte for byte, including the two-space indent and a schema_version
        // of exactly 1. Any difference makes read return false, and the JSON parser takes over.
        if (!line("{") || !line("  \"schema\": \"glh-baseline\",") || !line("  \"schema_version\": 1,")) return false;
        // The set value is checked to be a simple string but is not kept.
        if (!literal("  \"set\": ") || !json_string() || !line(",")) return false;
        if (!literal("  \"count\": ")) return false;
        std::size_t count = 0;
        if (!number(count) || !line(",")) return false;
        // The empty-list form is accepted only when count is 0.
        if (line("  \"violations\": []")) return count == 0 && line("}") && at_end();
        if (!line("  \"violations\": [")) return false;
        std::size_t entries = 0;
        while (true) {
            if (!literal("    {\"fingerprint\": \"")) return false;
            const auto fingerprint = Fingerprint::parse(text_.substr(position_, 32));
            if (!fingerprint) return false;
            position_ += 32;
            std::string_view path;
            std::string_view procedure;
            // The rule value is checked but not kept. The path and procedure are views into the
            // text, which stays alive while add receives them.
            if (!literal("\", \"rule\": ") || !json_string() || !literal(", \"path\": ") || !json_string(&path) ||
                !literal(", \"procedure\": ") || !json_string(&procedure) || !literal("}")) {
                return false;
            }
            baseline.add(path, procedure, *fingerprint);
            ++entries;
            // A ",\n" means another entry follows, and a bare "\n" ends the list. Anything else
            // rejects the layout.
            if (line(",")) continue;
            if (!line("")) return false;
            break;
        }
        // The number of entries read must equal the count in the header.
        return line("  ]") && line("}") && at_end() && entries == count;
    }

private:
    bool literal(std::string_view expected) {
        // When fewer bytes remain than expected, compare sees a shorter substring and returns
        // nonzero, so nothing is read past the end.
        if (text_.compare(position_, expected.size(), expected) != 0) return false;
        position_ += expected.size();
        return true;
    }
    bool line(std::string_view expected) {
        const std::size_t start = position_;
        // The position is restored on a partial match, so the caller can try the next choice, as
        // the empty and non-empty "violations" lines do.
        if (literal(expected) && literal("\n")) return true;
        position_ = start;
        return false;
    }
    bool at_end() const { return position_ == text_.size(); }

    // Reads at most 12 digits into value, which the caller starts at 0. A leading zero is allowed
    // only for "0" itself, so "0" passes and "07" fails.
    bool number(std::size_t& value) {
        const std::size_t start = position_;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9' &&
               position_ - start < 12) {
            value = value * 10 + static_cast<std::size_t>(text_[position_++] - '0');
        }
        return position_ > start && (text_[start] != '0' || position_ == start + 1);
    }

    // A JSON string of printable ASCII without escapes: what paths and rule
    // ids almost always are. Anything else goes to the JSON parser.
    bool json_string(std::string_view* value = nullptr) {
        if (!literal("\"")) return false;
        const std::size_t start = position_;
        while (position_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[position_++]);
            if (c == '"') {
                if (value != nullptr) *value = text_.substr(start, position_ - 1 - start);
                return true;
            }
            // Control characters, non-ASCII bytes and backslashes reject the string, so escapes
            // never need decoding here. The view stored on success excludes both quotes.
            if (c < 0x20 || c >= 0x7f || c == '\\') return false;
        }
        return false;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// A baseline file may hold a million entries of about 110 bytes.
constexpr std::size_t kBaselineLimit = std::size_t{1} << 30;

// Reads the document as its events come, keeping only the fingerprints:
// no tree of the whole file is built.
class BaselineReader : public nlohmann::json::json_sax_t {
public:
    explicit BaselineReader(Baseline& baseline) : baseline_(baseline) {}

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a boolean"); }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override {
        // Values above 1000000000 are passed on as -1, so a huge schema_version reads as 0 and a
        // huge count fails as negative.
        return integer(value > 1000000000 ? -1 : static_cast<long long>(value));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
    bool binary(binary_t&) override { return scalar("binary data"); }

    bool string(string_t& value) override {
        // Depth 1 is the top-level object, so these are its members.
        if (depth_ == 1 && key_ == "schema") {
            schema_ = value;
            return true;
        }
        // Depth 3 inside violations holds an entry's members. The rule value and any unknown
        // members are ignored.
        if (depth_ == 3 && in_violations_) {
            if (key_ == "fingerprint") {
                const auto fingerprint = Fingerprint::parse(value);
                if (!fingerprint) return fail(entry_label() + "fingerprint is not 32 hexadecimal digits");
                fingerprint_ = *fingerprint;
                has_fingerprint_ = true;
            } else if (key_ == "path") {
                path_ = value;
            } else if (key_ == "procedure") {
                procedure_ = value;
            }
            return true;
        }
        // A string is an error only where a top-level schema_version, violations or count belongs;
        // other strings are ignored.
        return depth_ != 1 || (key_ != "schema_version" && key_ != "violations" && key_ != "count")
                   ? true
                   : fail("\"" + key_ + "\" is a text");
    }

    // depth_ counts open containers, with the top object at 1. key_ still names the member this
    // container is the value of.
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 1) return true;
        if (depth_ == 2 && key_ == "violations") return fail("\"violations\" is not an array");
        if (depth_ == 3 && in_violations_) {
            // Resets the per-entry fields so one entry's path or fingerprint never carries into
            // the next.
            has_fingerprint_ = false;
            path_.clear();
            procedure_.clear();
            return true;
        }
        if (depth_ == 2 && (key_ == "schema" || key_ == "schema_version" || key_ == "count")) {
            return fail("\"" + key_ + "\" is an object");
        }
        // Depth 4 is a container nested as the value of one of an entry's text members.
        if (depth_ == 4 && in_violations_ && entry_text(key_)) return fail(entry_label() + "\"" + key_ + "\" is an object");
        return true;
    }

    bool end_object() override {
        if (depth_ == 3 && in_violations_) {
            // An entry needs a fingerprint. A path or procedure left out is stored as empty.
            if (!has_fingerprint_) return fail(entry_label() + "no fingerprint");
            baseline_.add(path_, procedure_, fingerprint_);
            ++entries_;
        }
        --depth_;
        return true;
    }

    bool start_array(std::size_t) override {
        ++depth_;
        if (depth_ == 1) return fail("not a glh baseline file (an array, not an object)");
        if (depth_ == 2 && key_ == "violations") {
            in_violations_ = true;
            has_violations_ = true;
            return true;
        }
        if (depth_ == 3 && in_violations_) return fail(entry_label() + "not an object");
        if (depth_ == 4 && in_violations_ && entry_text(key_)) {
            return fail(entry_label() + "\"" + key_ + "\" is an array");
        }
        return true;
    }

    bool end_array() override {
        // Clears the flag so objects at depth 3 outside the list are not taken as entries.
        if (depth_ == 2 && in_violations_) in_violations_ = false;
        --depth_;
        return true;
    }

    bool key(string_t& name) override {
        // key_ keeps the last member name until the next key event. Value events read it to know
        // which member they belong to.
        key_ = name;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        // Records the byte position only if no earlier problem was stored; returning false stops
        // the parse.
        if (problem_.empty()) problem_ = "damaged JSON at byte " + std::to_string(position);
        return false;
    }

    // What is wrong with the document as a whole once it was read; empty
    // when nothing is.
    std::string check() const {
        // The checks run in a fixed order: parse problem, schema, version, violations, count. Only
        // the first problem found is reported.
        if (!problem_.empty()) return problem_;
        if (schema_ != "glh-baseline") return "not a glh baseline file (no \"schema\": \"glh-baseline\")";
        if (version_ != kBaselineVersion) {
            // version_ is -1 only when the member was absent, because integer turns negative
            // values into 0.
            return version_ < 0 ? "no \"schema_version\""
                                : "written in version " + std::to_string(version_) + "; this glh reads version " +
                                      std::to_string(kBaselineVersion);
        }
        if (!has_violations_) return "no \"violations\"";
        // count is optional; when it is absent (-1), it is not compared with the number of
        // entries.
        if (count_ >= 0 && static_cast<std::size_t>(count_) != entries_) {
            return "\"count\" is " + std::to_string(count_) + " but " + std::to_string(entries_) +
                   " violations are listed";
        }
        return "";
    }

    const std::string& problem() const { return problem_; }

private:
    // The members of an entry that are texts.
    static bool entry_text(const std::string& name) {
        return name == "fingerprint" || name == "rule" || name == "path" || name == "procedure";
    }

    // Numbers entries from 1, counting those already added, so the label names the entry being
    // read.
    std::string entry_label() const { return "violation " + std::to_string(entries_ + 1) + ": "; }

    bool fail(const std::string& problem) {
        // The first problem is kept and later ones are dropped. Returning false makes the parser
        // stop.
        if (problem_.empty()) problem_ = problem;
        return false;
    }

    bool scalar(const char* kind) {
        if (depth_ == 1 && (key_ == "schema" || key_ == "schema_version" || key_ == "violations" || key_ == "count")) {
            return fail("\"" + key_ + "\" is " + kind);
        }
        if (depth_ == 3 && in_violations_ && entry_text(key_)) return fail(entry_label() + "\"" + key_ + "\" is " + kind);
        if (depth_ == 2 && in_violations_) return fail(entry_label() + "not an object");
        return true;
    }

    bool integer(long long value) {
        if (depth_ == 1 && key_ == "schema_version") {
            version_ = value < 0 ? 0 : value;
            return true;
        }
        if (depth_ == 1 && key_ == "count") {
            if (value < 0) return fail("\"count\" is negative");
            count_ = value;
            return true;
        }
        return scalar("a number");
    }

    Baseline& baseline_;
    int depth_ = 0;
    std::string key_;
    std::string schema_;
    long long version_ = -1;
    long long count_ = -1;
    bool in_violations_ = false;
    bool has_violations_ = false;
    Fingerprint fingerprint_;
    bool has_fingerprint_ = false;
    std::string path_;
    std::string procedure_;
    std::size_t entries_ = 0;
    std::string problem_;
};

}  // namespace

std::uint32_t Baseline::group_of(std::string_view path, std::string_view procedure, bool add) {
    // The key is path, a NUL byte, then procedure, so ("a", "bc") and ("ab", "c") get different
    // groups.
    key_.assign(path.data(), path.size());
    key_.push_back('\0');
    key_.append(procedure.data(), procedure.size());
    // Repeated calls for the same path and procedure reuse the last group without a map lookup. An
    // empty last_key_ means nothing is cached, since a built key always holds at least the NUL.
    if (!last_key_.empty() && key_ == last_key_) return last_group_;
    auto it = groups_.find(key_);
    if (it == groups_.end()) {
        if (!add) return kNoGroup;
        // New groups are numbered 0, 1, 2, and so on, in the order they are first seen.
        it = groups_.emplace(key_, static_cast<std::uint32_t>(groups_.size())).first;
    }
    last_key_ = key_;
    last_group_ = it->second;
    return last_group_;
}

void Baseline::add(std::string_view path, std::string_view procedure, const Fingerprint& fingerprint) {
    // entry_groups_ runs in parallel with fingerprints_ until finish consumes it.
    entry_groups_.push_back(group_of(path, procedure, true));
    fingerprints_.push_back(fingerprint);
}

void Baseline::finish() {
    // A counting sort by group, then each group's fingerprints in order.
    starts_.assign(groups_.size() + 1, 0);
    // For example, entry groups [1, 0, 1] give counts [0, 1, 2] and running sums [0, 1, 3]. Group
    // 0 then spans [0, 1) and group 1 spans [1, 3).
    for (std::uint32_t group : entry_groups_) ++starts_[group + 1];
    for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
    std::vector<Fingerprint> ordered(fingerprints_.size());
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    // next holds each group's next free slot, so entries keep their relative order within a group.
    for (std::size_t i = 0; i < fingerprints_.size(); ++i) ordered[next[entry_groups_[i]]++] = fingerprints_[i];
    fingerprints_.swap(ordered);
    // Swapping with an empty vector frees the memory held by the group numbers, which are no
    // longer needed.
    std::vector<std::uint32_t>().swap(entry_groups_);
    for (std::size_t group = 0; group + 1 < starts_.size(); ++group) {
        std::sort(fingerprints_.begin() + starts_[group], fingerprints_.begin() + starts_[group + 1]);
    }
    taken_.assign(fingerprints_.size(), false);
    last_key_.clear();
}

bool Baseline::take(std::string_view path, std::string_view procedure, const Fingerprint& fingerprint) {
    // The lookup does not add, so an unknown path and procedure does not grow groups_.
    const std::uint32_t group = group_of(path, procedure, false);
    if (group == kNoGroup) return false;
    const auto begin = fingerprints_.begin() + starts_[group];
    const auto end = fingerprints_.begin() + starts_[group + 1];
    // Equal fingerprints sit next to each other after finish, and the first one not yet taken is
    // used. With two equal stored fingerprints, two takes succeed and a third fails.
    for (auto it = std::lower_bound(begin, end, fingerprint); it != end && *it == fingerprint; ++it) {
        const auto index = static_cast<std::size_t>(it - fingerprints_.begin());
        if (!taken_[index]) {
            taken_[index] = true;
            return true;
        }
    }
    return false;
}

void write_baseline(std::vector<BaselineEntry>& entries, const std::string& set, Output& out) {
    // The sort makes the output the same whatever order the entries arrive in.
    std::sort(entries.begin(), entries.end(), [](const BaselineEntry& a, const BaselineEntry& b) {
        return std::tie(a.path, a.procedure, a.rule_id, a.fingerprint) <
               std::tie(b.path, b.procedure, b.rule_id, b.fingerprint);
    });
    // append_json_string writes straight into the output's buffer between the print and write
    // calls, so the calls must stay in this order.
    auto& b = out.buffer();
    out.print("{{\n  \"schema\": \"glh-baseline\",\n  \"schema_version\": {},\n  \"set\": ", kBaselineVersion);
    append_json_string(b, set);
    out.print(",\n  \"count\": {},\n  \"violations\": [", entries.size());
    bool first = true;
    for (const BaselineEntry& entry : entries) {
        out.write(first ? "\n    {\"fingerprint\": \"" : ",\n    {\"fingerprint\": \"");
        out.write(entry.fingerprint.hex());
        out.write("\", \"rule\": ");
        append_json_string(b, entry.rule_id);
        out.write(", \"path\": ");
        append_json_string(b, entry.path);
        out.write(", \"procedure\": ");
        append_json_string(b, entry.procedure);
        out.write("}");
        // Gives the output a chance to flush after each entry instead of holding the whole list.
        out.maybe_flush();
        first = false;
    }
    // An empty list is written as "[]" on the same line, which is the empty form CanonicalReader
    // accepts.
    out.write(first ? "]\n}\n" : "\n  ]\n}\n");
}

Baseline read_baseline(const std::string& path) {
    // Reading stops at kBaselineLimit bytes.
    const std::string text = read_input_file(path, "baseline", kBaselineLimit);
    Baseline baseline;
    if (CanonicalReader(text).read(baseline)) {
        baseline.finish();
        return baseline;
    }
    // Discards any entries the canonical reader added before it gave up.
    baseline = Baseline();
    BaselineReader reader(baseline);
    // The last two arguments ask for strict parsing and for comments to be skipped.
    const bool parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, true);
    std::string problem = reader.check();
    // A failed parse that recorded no problem still reports one.
    if (!parsed && problem.empty()) problem = "damaged JSON";
    if (!problem.empty()) throw ToolError(fmt::format("baseline {}: {}", printable(path), printable(problem)));
    // finish must run before the caller uses take.
    baseline.finish();
    return baseline;
}

}  // namespace glh::tool
