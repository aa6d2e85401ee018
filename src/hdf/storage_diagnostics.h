// Storage diagnostics: where the HDF access layer reports failed calls,
// faults caught around HDF5 and the objects left open when a file closes.
//
// The log writers are switched off for now (the switch answers "off"), but
// every wrapper already reports with its name, its log class and the
// caller's source location, so turning the logs on changes nothing upstream.
#pragma once

#include <hdf5.h>

#include <optional>

namespace glh::diag {

// Log class of a wrapper.
enum class LogClass {
    none,      // the wrapper writes no result line
    logged,    // a negative result is written to the result log
    probing,   // negative results are expected and never logged
};

// True when diagnostics are on for this process.
bool diagnostics_enabled();

// One result line for a wrapper call; writes only for LogClass::logged and a
// negative result.
void result_line(const char* wrapper, long long result, std::optional<long long> main_id, LogClass log_class,
                 const char* caller_file, int caller_line);

// One exception line for a fault caught inside a wrapper.
void exception_line(const char* wrapper, const char* own_file, int own_line, const char* caller_file,
                    int caller_line);

// Report of the objects of a file still open, written before the file closes.
void handles_report(hid_t file_id);

}  // namespace glh::diag
