// Building the Errors of the repository library and the file sets: reasons
// that end with what HDF5 said, reasons put into the context of the library,
// index or key they concern, and allocation failures turned into results.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "glh/glh_result.h"

namespace glh {

// An error whose reason is `what`, followed by ": " and the access layer's
// reason for the last failed HDF5 call when there is one. Build it right
// after the failed call, before anything else calls HDF5.
Error hdf5_error(Status status, std::string what);

// The error with "<context>: " put in front of its reason.
Error in_context(const std::string& context, Error error);

// Runs `body`, which gives a Result<T>; an allocation failure (or any other
// exception) inside it becomes a failed Result instead of unwinding.
template <class T, class Body>
Result<T> catching_faults(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Error{Status::no_memory, "out of memory"};
    } catch (...) {
        return Error{Status::hdf5_failure, "fault"};
    }
}

}  // namespace glh
