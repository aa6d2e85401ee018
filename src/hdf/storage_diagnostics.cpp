#include "hdf/storage_diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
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

// Opens the log in the current directory for appending. Only a regular
// file is written: a symbolic link of the log's name is not followed (its
// target is never appended to, nor created), and a FIFO or a device of
// that name is left alone (opening a FIFO without a reader would wait for
// one while the caller holds the reader mutex). Null when the log cannot
// be opened so.
std::FILE* open_log(const char* log) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "a");
    if (stream == nullptr) ::close(fd);
    return stream;
}

// Runs write(stream) on the log; a log that cannot be opened is skipped.
template <class Write>
void append_to(const char* log, Write&& write) {
    std::FILE* stream = open_log(log);
    if (stream == nullptr) return;
    write(stream);
    std::fclose(stream);
}

// A text for a log line: the program name comes from the command line its
// caller chose and object names from the file read, so control characters
// are escaped (a line break as \n, the others as \xNN) and every report
// stays on its own lines.
std::string log_text(const char* text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : std::string_view(text_or_empty(text))) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return out;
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
            std::fprintf(log, "%12lld %12s %12s %30s %8d ", result, main_id ? id : "", log_text(program_name()).c_str(),
                         log_text(wrapper).c_str(), caller_line);
            std::fprintf(log, "%s\n", log_text(caller_file).c_str());
        });
    } catch (...) {
    }
}

void exception_line(const char* wrapper, const char* own_file, int own_line, const char* caller_file,
                    int caller_line) {
    try {
        if (!diagnostics_enabled()) return;
        append_to(kExceptionLog, [&](std::FILE* log) {
            std::fprintf(log, "%12s %12s %30s %8d ", "", log_text(program_name()).c_str(), log_text(wrapper).c_str(),
                         own_line);
            if (is_empty(caller_file)) {
                std::fprintf(log, "%8s %s", "", log_text(own_file).c_str());
            } else {
                std::fprintf(log, "%8d %s %s", caller_line, log_text(own_file).c_str(), log_text(caller_file).c_str());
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
            std::fprintf(log, "Process = %s\n\n", log_text(program_name()).c_str());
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
                std::fprintf(log, "\t%s\n", log_text(name).c_str());
            }
            std::fputs("\n", log);
        });
    } catch (...) {
    }
}

}  // namespace glh::diag
