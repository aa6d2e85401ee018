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
    // Results of a SARIF run at most, the most severe kept (GitHub code
    // scanning takes 25,000 a run); 0: all.
    std::uint64_t max_results = 25000;
    bool colour = false;
    bool csv_raw = false;  // CSV cells as stored, without the guard against formulas
    bool each_file = false;  // the files of the first set read one by one
    bool compared = false;   // rows carry where they stand against an earlier run
    bool diff = false;       // the rows of a diff: also the earlier run's fixed ones
};

// A rule's guideline as the reports name it: the model, a blank and the
// guideline ("MISRA-C:2004 14.8"); empty without one.
std::string guideline_label(const ViolationQuery& query, const ViolationRow& violation);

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
