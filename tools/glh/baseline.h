// What a run is compared with: the fingerprints of an earlier run, kept in
// a baseline file in the repository (`glh baseline`) or read from the old
// GLH file of `glh diff`. Each fingerprint of the earlier run matches one
// violation: two identical violations need two entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool_output.h"
#include "violation_query.h"

namespace glh::tool {

// A multiset of fingerprints with a count of the matches taken from each;
// open addressing, 24 bytes a slot, so that a million fingerprints stay
// within about 50 MiB.
class FingerprintCounts {
public:
    explicit FingerprintCounts(std::size_t expected = 0);

    void add(const Fingerprint& fingerprint);
    // Takes one match of the fingerprint: false when it is not held or all
    // its entries are taken.
    bool take(const Fingerprint& fingerprint);
    // Gives back the matches taken, for a second walk in the same order.
    // Matches are then taken from the first entries of a fingerprint on.
    bool give_back(const Fingerprint& fingerprint);
    std::size_t size() const { return size_; }

private:
    struct Slot {
        Fingerprint fingerprint;
        std::uint32_t total = 0;  // 0: free
        std::uint32_t taken = 0;
    };
    Slot* find(const Fingerprint& fingerprint);
    void grow();

    std::vector<Slot> slots_;
    std::size_t size_ = 0;  // entries added
    std::size_t used_ = 0;  // slots in use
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
FingerprintCounts read_baseline(const std::string& path);

}  // namespace glh::tool
