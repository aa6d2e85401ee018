// Move-only owners of HDF5 ids. Each closes its id through the access-layer
// wrapper that matches what the id is, when it goes out of scope, unless
// released first.
#pragma once

#include <hdf5.h>

#include <utility>

#include "hdf/hdf_access.h"

namespace glh {

template <herr_t (*Close)(hid_t, const char*, int)>
class HdfId {
public:
    HdfId() = default;
    explicit HdfId(hid_t id) : id_(id) {}
    HdfId(const HdfId&) = delete;
    HdfId& operator=(const HdfId&) = delete;
    HdfId(HdfId&& other) noexcept : id_(std::exchange(other.id_, -1)) {}
    HdfId& operator=(HdfId&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, -1);
        }
        return *this;
    }
    ~HdfId() { reset(); }

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing.
    hid_t release() { return std::exchange(id_, -1); }

    // Closes the id held (if any) and returns the close result (0 when none
    // was held).
    herr_t close() {
        herr_t result = 0;
        if (id_ >= 0) result = Close(std::exchange(id_, -1), GLH_HERE);
        return result;
    }
    void reset(hid_t id = -1) {
        close();
        id_ = id;
    }

private:
    hid_t id_ = -1;
};

namespace detail {
inline herr_t close_file_quietly(hid_t id, const char* file, int line) { return HDFFclose(id, false, file, line); }

// An object reached by dereferencing a reference can be a dataset, a group
// or a named datatype; each kind is closed by its own call.
inline herr_t close_by_type(hid_t id, const char* file, int line) {
    switch (HDFIget_type(id, file, line)) {
        case H5I_DATASET:
            return HDFDclose(id, file, line);
        case H5I_GROUP:
            return HDFGclose(id, file, line);
        case H5I_DATATYPE:
            return HDFTclose(id, file, line);
        default:
            return HDFOclose(id, file, line);
    }
}
}  // namespace detail

using FileId = HdfId<detail::close_file_quietly>;
using GroupId = HdfId<HDFGclose>;
using DatasetId = HdfId<HDFDclose>;
using AttributeId = HdfId<HDFAclose>;
using DataspaceId = HdfId<HDFSclose>;
using DatatypeId = HdfId<HDFTclose>;
using PlistId = HdfId<HDFPclose>;
// An object of a kind known only once it is open (dereferenced).
using ObjectId = HdfId<detail::close_by_type>;

}  // namespace glh
