// The output formats of `glh violations`. Each writer is handed the
// violations one at a time and writes as it goes (export_*.cpp, one file per
// format), so memory does not grow with the number of results.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "tool_output.h"
#include "violation_query.h"

namespace glh::tool {

struct ExportOptions {
    std::string source_root;  // paths are written relative to it when given
    // SARIF level per level 1 to 4.
    std::array<std::string, kLevelCount> sarif_levels = {"error", "warning", "note", "note"};
    std::size_t markdown_limit = 60000;  // bytes of a Markdown report before it is cut
    bool colour = false;
    bool csv_raw = false;  // CSV cells as stored, without the guard against formulas
    bool each_file = false;  // the files of the first set read one by one
};

class ViolationWriter {
public:
    virtual ~ViolationWriter() = default;
    virtual void begin() = 0;
    virtual void row(const ViolationRow& violation) = 0;
    virtual void end() = 0;
};

std::unique_ptr<ViolationWriter> make_text_writer(ViolationQuery& query, Output& out, const ExportOptions& options);
std::unique_ptr<ViolationWriter> make_csv_writer(ViolationQuery& query, Output& out, const ExportOptions& options);
std::unique_ptr<ViolationWriter> make_json_writer(ViolationQuery& query, Output& out, const ExportOptions& options);
std::unique_ptr<ViolationWriter> make_sarif_writer(ViolationQuery& query, Output& out, const ExportOptions& options);
std::unique_ptr<ViolationWriter> make_markdown_writer(ViolationQuery& query, Output& out,
                                                      const ExportOptions& options);
std::unique_ptr<ViolationWriter> make_codequality_writer(ViolationQuery& query, Output& out,
                                                         const ExportOptions& options);

// A path as the reports give it: '\' as '/', and relative to the source
// root when it lies under it.
std::string report_path(std::string_view path, const std::string& source_root);

// Fingerprints that survive line shifts: a hash of the rule id, the path,
// the procedure name and the violation's order among the violations of the
// same rule and path in its procedure. Violations of one procedure come
// together, so only the current procedure's counts are kept.
class Fingerprints {
public:
    std::string next(const ViolationRow& violation, const std::string& path);

private:
    // The procedure whose counts are kept.
    std::int32_t module_number_ = 0;
    std::int32_t procedure_number_ = 0;
    std::string procedure_;
    bool started_ = false;
    std::unordered_map<std::uint64_t, std::uint32_t> order_;  // by hash of rule id and path
};

// The last path a report wrote, kept with what was made of it: paths repeat
// from one violation to the next.
struct ReportPathCache {
    std::string source;   // as the violation gave it
    std::string path;     // report_path of it
    std::string uri;      // for SARIF
    bool absolute = false;
    bool under_root = false;  // relative and within the source root: based on %SRCROOT% in SARIF
};

}  // namespace glh::tool
