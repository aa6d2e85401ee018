/*
 * Reads and overwrites integer header attributes through the HDF wrappers. Any attribute holding
 * more than 4096 values is refused. Reads report not_found or damaged through Result, while writes
 * report only success or failure as a bool.
 */
#include "glh/header_attributes.h"

#include <algorithm>

#include "glh/storage_errors.h"
#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"

namespace glh {

namespace {

// Largest header this reader accepts; anything bigger is not a GLH header.
constexpr hssize_t kMaxHeaderElements = 4096;

}  // namespace

Result<std::vector<int>> read_int_attribute(hid_t object, const char* name, std::size_t min_size) {
    // A negative answer means the lookup itself failed, so it is reported as damage rather than as
    // a missing attribute.
    const htri_t exists = HDFAexists(object, name, GLH_HERE);
    if (exists < 0) return hdf5_error(Status::damaged, std::string(name) + " cannot be looked up");
    if (exists == 0) return Error{Status::not_found, std::string(name) + " missing"};
    AttributeId attribute(HDFAopen(object, name, GLH_HERE));
    if (!attribute) return hdf5_error(Status::damaged, std::string(name) + " cannot be opened");
    // The buffer is sized by what the attribute holds, so a header longer
    // than expected cannot write past it.
    const hssize_t stored = HDFAget_npoints(attribute.get(), GLH_HERE);
    if (stored < 0) return hdf5_error(Status::damaged, std::string(name) + " has no readable size");
    if (stored > kMaxHeaderElements) {
        return Error{Status::damaged, std::string(name) + " holds " + std::to_string(stored) + " values, more than " +
                                          std::to_string(kMaxHeaderElements)};
    }
    try {
        // Sized to the larger of min_size and the stored count: min_size 10 with 6 stored gives 10
        // ints, the last 4 left zero.
        std::vector<int> values(std::max<std::size_t>(min_size, static_cast<std::size_t>(stored)), 0);
        if (HDFAreadNativeInt(attribute.get(), values.data(), GLH_HERE) < 0) {
            return hdf5_error(Status::damaged, std::string(name) + " cannot be read as integers");
        }
        return values;
    } catch (const std::bad_alloc&) {
        return Error{Status::no_memory, "out of memory reading " + std::string(name)};
    }
}

bool write_int_attribute(hid_t object, const char* name, std::initializer_list<int> values) {
    // Below 1 covers both a failed lookup and an absent attribute.
    if (HDFAexists(object, name, GLH_HERE) < 1) return false;
    AttributeId attribute(HDFAopen(object, name, GLH_HERE));
    if (!attribute) return false;
    const hssize_t stored = HDFAget_npoints(attribute.get(), GLH_HERE);
    if (stored < 0 || stored > kMaxHeaderElements) return false;
    // Matching the stored size makes the write replace every element: 3 values into a 5-element
    // attribute write v0 v1 v2 0 0, and extra values are dropped.
    std::vector<int> buffer(static_cast<std::size_t>(stored), 0);
    std::copy_n(values.begin(), std::min(values.size(), buffer.size()), buffer.begin());
    return HDFAwriteNativeInt(attribute.get(), buffer.data(), GLH_HERE) >= 0;
}

}  // namespace glh
