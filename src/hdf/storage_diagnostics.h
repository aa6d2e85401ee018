// Storage diagnostics: where the HDF access layer reports failed calls,
// faults caught around HDF5 and the objects left open when a file closes.
//
// The reports are appended to three logs in the current directory:
// "glhapi.log" (failed calls of logged wrappers), "glhapiexception.log"
// (faults caught by the wrappers' guard) and "glhapihandles.log" (objects
// still open when a file closes). They are written only when the profile
// variable "PRINTDATE" reads FALSE, which is asked the first time a report
// would be written and kept for the life of the process; a profile file
// that does not exist leaves them off. Only a regular file of the log's
// name is appended to, never through a symbolic link; a log that cannot be
// opened so is skipped. Every line names the running program (config:
// program_name); control characters in the texts of a line are escaped.
//
// Called only by the access layer, under the reader mutex; nothing here
// throws or calls back into the wrappers.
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

// True when diagnostics are on for this process (asked of the profile on the
// first call).
bool diagnostics_enabled();

// One result line for a wrapper call, to "glhapi.log"; written only for
// LogClass::logged and a negative result. main_id is the wrapper's main id
// argument, none for wrappers without one.
void result_line(const char* wrapper, long long result, std::optional<long long> main_id, LogClass log_class,
                 const char* caller_file, int caller_line);

// One exception line for a fault caught inside a wrapper, to
// "glhapiexception.log": own_file and own_line are where the wrapper is.
void exception_line(const char* wrapper, const char* own_file, int own_line, const char* caller_file,
                    int caller_line);

// Report of the objects of a file still open, written before the file closes
// (HDFFclose with its report flag) to "glhapihandles.log", when more than
// one object of the file (the file itself counts) is open: the counts by
// kind and, for up to 100 open objects, their paths.
void handles_report(hid_t file_id);

}  // namespace glh::diag
