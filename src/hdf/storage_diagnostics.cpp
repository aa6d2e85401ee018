#include "hdf/storage_diagnostics.h"

#include <cstdio>
#include <vector>

#include "config/environment.h"
#include "config/profile.h"
#include "util/text_utils.h"

namespace glh::diag {

namespace {

constexpr const char* kResultLog = "glhapi.log";
constexpr const char* kExceptionLog = "glhapiexception.log";
constexpr const char* kHandlesLog = "glhapihandles.log";

// Open ids listed by the handles report, and the room for each one's path.
constexpr std::size_t kMaxListedIds = 100;
constexpr std::size_t kObjectNameSize = 520;

enum class Switch { unknown, on, off };
Switch diagnostics_switch = Switch::unknown;

// Runs write(stream) on the log opened for appending in the current
// directory; a log that cannot be opened is skipped.
template <class Write>
void append_to(const char* log, Write&& write) {
    std::FILE* stream = std::fopen(log, "a");
    if (stream == nullptr) return;
    write(stream);
    std::fclose(stream);
}

}  // namespace

bool diagnostics_enabled() {
    if (diagnostics_switch == Switch::unknown) {
        bool on = false;
        try {
            on = !get_profile_bool_if_present("PRINTDATE", true);
        } catch (...) {
        }
        diagnostics_switch = on ? Switch::on : Switch::off;
    }
    return diagnostics_switch == Switch::on;
}

void result_line(const char* wrapper, long long result, std::optional<long long> main_id, LogClass log_class,
                 const char* caller_file, int caller_line) {
    if (log_class != LogClass::logged || result >= 0) return;
    try {
        if (!diagnostics_enabled()) return;
        char id[32] = "";
        if (main_id) std::snprintf(id, sizeof id, "%12lld", *main_id);
        append_to(kResultLog, [&](std::FILE* log) {
            std::fprintf(log, "%12lld %12s %12s %30s %8d ", result, main_id ? id : "", program_name(),
                         text_or_empty(wrapper), caller_line);
            std::fprintf(log, "%s\n", text_or_empty(caller_file));
        });
    } catch (...) {
    }
}

void exception_line(const char* wrapper, const char* own_file, int own_line, const char* caller_file,
                    int caller_line) {
    try {
        if (!diagnostics_enabled()) return;
        append_to(kExceptionLog, [&](std::FILE* log) {
            std::fprintf(log, "%12s %12s %30s %8d ", "", program_name(), text_or_empty(wrapper), own_line);
            if (is_empty(caller_file)) {
                std::fprintf(log, "%8s %s", "", text_or_empty(own_file));
            } else {
                std::fprintf(log, "%8d %s %s", caller_line, text_or_empty(own_file), caller_file);
            }
            std::fputs("\n", log);
        });
    } catch (...) {
    }
}

// The HDF5 queries are made directly, not through the wrappers: the report
// runs inside HDFFclose, and the wrappers would note their outcome over the
// close's and count against a test's fault injection.
void handles_report(hid_t file_id) {
    if (file_id < 0) return;
    try {
        if (!diagnostics_enabled()) return;
        const ssize_t open = H5Fget_obj_count(file_id, H5F_OBJ_ALL);
        if (open <= 1) return;
        append_to(kHandlesLog, [&](std::FILE* log) {
            std::fprintf(log, "Process = %s\n\n", program_name());
            std::fprintf(log, "Number of objects open = %lld\n\n", static_cast<long long>(open));
            const struct {
                const char* format;
                unsigned kind;
            } kinds[] = {
                {"Number of Datasets open = %lld\n\n", H5F_OBJ_DATASET},
                {"Number of Groups open = %lld\n\n", H5F_OBJ_GROUP},
                {"Number of Datatypes open = %lld\n\n", H5F_OBJ_DATATYPE},
                {"Number of Attributes open = %lld\n\n", H5F_OBJ_ATTR},
            };
            for (const auto& kind : kinds) {
                std::fprintf(log, kind.format, static_cast<long long>(H5Fget_obj_count(file_id, kind.kind)));
            }
            if (open > static_cast<ssize_t>(kMaxListedIds)) return;
            std::fputs("\n\nOpen objects :\n", log);
            std::vector<hid_t> ids(kMaxListedIds, -1);
            const ssize_t listed = H5Fget_obj_ids(file_id, H5F_OBJ_ALL, ids.size(), ids.data());
            for (ssize_t i = 0; i < listed && i < static_cast<ssize_t>(ids.size()); ++i) {
                char name[kObjectNameSize] = "";
                if (H5Iget_name(ids[static_cast<std::size_t>(i)], name, sizeof name) < 0) name[0] = '\0';
                std::fprintf(log, "\t%s\n", name);
            }
            std::fputs("\n", log);
        });
    } catch (...) {
    }
}

}  // namespace glh::diag
