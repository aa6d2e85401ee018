/*
 * Builds errors from a status and a reason, either appending this thread's last recorded HDF5
 * failure text when there is one or putting a context in front.
 */
#include "glh/storage_errors.h"

#include "hdf/hdf_access.h"

namespace glh {

Error hdf5_error(Status status, std::string what) {
    const std::string& hdf5_reason = hdf::last_failure();
    if (!hdf5_reason.empty()) {
        what += ": ";
        what += hdf5_reason;
    }
    return Error{status, std::move(what)};
}

Error in_context(const std::string& context, Error error) {
    error.reason = context + ": " + error.reason;
    return error;
}

}  // namespace glh
