#include "hdf/storage_diagnostics.h"

namespace glh::diag {

bool diagnostics_enabled() { return false; }

void result_line(const char*, long long result, std::optional<long long>, LogClass log_class, const char*, int) {
    if (log_class != LogClass::logged || result >= 0 || !diagnostics_enabled()) return;
}

void exception_line(const char*, const char*, int, const char*, int) {
    if (!diagnostics_enabled()) return;
}

void handles_report(hid_t file_id) {
    if (file_id < 0 || !diagnostics_enabled()) return;
}

}  // namespace glh::diag
