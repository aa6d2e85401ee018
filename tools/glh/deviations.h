// Accepted deviations: violations a team has decided to keep, each with its
// justification, approval and an optional expiry, written by people in a
// TOML file under review (docs/glh-tool.md). A violation a deviation covers
// is shown as deviated and counted by no gate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "violation_query.h"

namespace glh {
class Reader;
}

namespace glh::tool {

// The deviations file's version.
constexpr int kDeviationsVersion = 1;

struct Deviation {
    std::string id;
    // What it covers, as written: a rule ("c/12S", or "12 S" with
    // `language`) or a guideline ("MISRA-C:2004 14.8").
    std::string rule;
    std::string language;
    std::string guideline;
    std::vector<std::string> paths;  // globs; empty: every path
    std::string procedure;           // empty: any
    std::string class_name;          // empty: any
    std::string justification;
    std::string approved_by;
    std::string approved_on;  // YYYY-MM-DD
    std::string expires;      // YYYY-MM-DD; empty: never

    // Resolved against the GLH file read.
    std::vector<std::string> rule_ids;  // the rules it covers
    bool expired = false;
    std::uint64_t covered = 0;  // violations covered in the run
};

// Whether a path matches a glob: '*' any characters but '/', '**' any
// characters, '?' one character but '/', [...] a class as in the shell.
bool path_matches(std::string_view glob, std::string_view path);

class Deviations {
public:
    // Reads and checks a deviations file; throws ToolError "deviations
    // PATH: REASON" for one that cannot be read or is not as documented.
    explicit Deviations(const std::string& path);
    ~Deviations();
    Deviations(const Deviations&) = delete;
    Deviations& operator=(const Deviations&) = delete;

    // Resolves the rules, guidelines and classes against the query's file
    // and marks the deviations expired on `today` (YYYY-MM-DD). Problems
    // (an unknown rule, guideline or class; an expired deviation) are kept
    // as warnings.
    void resolve(const ViolationQuery& query, const std::string& today);

    // The first deviation in effect that covers the violation, counted; null
    // when none does.
    const Deviation* covering(const ViolationRow& row);

    const std::vector<Deviation>& entries() const { return entries_; }

    // Warning lines (without "glh: warning: "): those of resolve, and each
    // deviation in effect that covered nothing in the run.
    std::vector<std::string> warnings() const;

private:
    std::string path_;
    std::vector<Deviation> entries_;
    std::vector<std::string> problems_;
    // Answers the class scopes; made when a deviation names a class.
    std::unique_ptr<Reader> classes_;
};

// Today's date, UTC, as YYYY-MM-DD.
std::string today_utc();

}  // namespace glh::tool
