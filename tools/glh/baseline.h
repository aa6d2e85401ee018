// What a run is compared with: the fingerprints of an earlier run, kept in
// a baseline file in the repository (`glh baseline`) or read from the old
// GLH file of `glh diff`. Each fingerprint of the earlier run matches one
// violation: two identical violations need two entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tool_output.h"
#include "violation_query.h"

namespace glh::tool {

// The entries of a baseline, grouped by path and procedure: a run's
// violations come procedure by procedure, so a violation is looked up among
// the few entries of its own group, which stay in the cache while the
// procedure's violations follow. Each entry matches one violation.
class Baseline {
public:
    // While the file is read: one entry (path and procedure as glh wrote
    // them, with '/' for '\\').
    void add(std::string_view path, std::string_view procedure, const Fingerprint& fingerprint);
    // Once every entry is added.
    void finish();

    // Takes the entry of that violation that no violation took yet; false
    // when there is none.
    bool take(std::string_view path, std::string_view procedure, const Fingerprint& fingerprint);

    std::size_t size() const { return fingerprints_.size(); }

private:
    std::uint32_t group_of(std::string_view path, std::string_view procedure, bool add);

    std::unordered_map<std::string, std::uint32_t> groups_;  // "PATH\0PROCEDURE"
    std::string key_;
    std::string last_key_;
    std::uint32_t last_group_ = 0;
    // While reading: each entry's group and fingerprint. Then the
    // fingerprints ordered by group, each group's by fingerprint, the start
    // of each group, and which entries are taken.
    std::vector<std::uint32_t> entry_groups_;
    std::vector<Fingerprint> fingerprints_;
    std::vector<std::uint32_t> starts_;
    std::vector<bool> taken_;
};

// The "glh-baseline" file, version 1 (docs/glh-tool.md).
constexpr int kBaselineVersion = 1;

struct BaselineEntry {
    Fingerprint fingerprint;
    std::string rule_id;
    std::string path;
    std::string procedure;
};

// Writes the entries sorted by path, procedure, rule and fingerprint, one a
// line, so that the same results always give the same bytes.
void write_baseline(std::vector<BaselineEntry>& entries, const std::string& set, Output& out);

// Reads a baseline file's fingerprints; throws ToolError "baseline PATH:
// REASON" for a file that cannot be read, is damaged, or was written in
// another version. Never gives an empty baseline for a bad file.
Baseline read_baseline(const std::string& path);

}  // namespace glh::tool
