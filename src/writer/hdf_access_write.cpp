/*
 * Thin writing-side wrappers over HDF5 calls: each passes its arguments straight to one HDF5
 * function inside GLH_HDF_WRAP or GLH_HDF_WRAP_ID, with the caller's file and line, and returns
 * the result that macro yields. The _ID form also receives the id the call acts on (file,
 * location, dataset, attribute or dataspace). HDFFcreate is the only wrapper with bookkeeping of
 * its own: it records each file it creates successfully as open.
 */
#include "writer/hdf_access_write.h"

using glh::diag::LogClass;

// ---------------------------------------------------------------- files

hid_t HDFFcreate(const char* name, hid_t create_plist, hid_t access_plist, const char* file, int line) {
    hid_t id = GLH_HDF_WRAP("HDFFcreate", LogClass::logged, hid_t{-1},
                            H5Fcreate(name, H5F_ACC_TRUNC, create_plist, access_plist));
    // Counted as open, but outside the write set: closing a file the writer
    // created does not restart HDF5, so ids held elsewhere in the process
    // stay valid.
    if (id >= 0) glh::hdf::note_file_opened(id, name, false, file, line);
    return id;
}

// Governs only objects created after this call, so it must come right after HDFFcreate and before
// any dataset, type or attribute is made.
herr_t HDFFset_libver_bounds(hid_t file_id, H5F_libver_t low, H5F_libver_t high, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFFset_libver_bounds", LogClass::logged, herr_t{-1}, file_id,
                           H5Fset_libver_bounds(file_id, low, high));
}

// ---------------------------------------------------------------- datasets

hid_t HDFDcreate(hid_t location, const char* name, hid_t type, hid_t space, hid_t create_plist, const char* file,
                 int line) {
    // Passes `create_plist` as the dataset creation list (for example one from
    // HDFPcreateChunkedWithFill). Link creation and dataset access use H5P_DEFAULT.
    return GLH_HDF_WRAP_ID("HDFDcreate", LogClass::logged, hid_t{-1}, location,
                           H5Dcreate2(location, name, type, space, H5P_DEFAULT, create_plist, H5P_DEFAULT));
}

hid_t HDFPcreateChunkedWithFill(hsize_t chunk, hid_t type, const void* fill, const char* file, int line) {
    // The lambda is invoked at once, so all four HDF5 calls run inside one wrapped call and report
    // as one HDFPcreateChunkedWithFill failure.
    return GLH_HDF_WRAP("HDFPcreateChunkedWithFill", LogClass::logged, hid_t{-1}, [&]() -> hid_t {
        const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        if (plist < 0) return -1;
        const hsize_t dims[1] = {chunk};
        // A `chunk` of 0 makes H5Pset_chunk fail, since HDF5 rejects zero-sized chunk dimensions;
        // the function then returns -1.
        if (H5Pset_chunk(plist, 1, dims) < 0 || H5Pset_fill_value(plist, type, fill) < 0 ||
            H5Pset_fill_time(plist, H5D_FILL_TIME_IFSET) < 0) {
            // Closes the list before reporting a failed setter, so a partly configured list never
            // outlives this call. On success the caller owns the returned id and must close it.
            H5Pclose(plist);
            return -1;
        }
        return plist;
    }());
}

herr_t HDFDwrite(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, hid_t transfer_plist,
                 const void* buffer, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFDwrite", LogClass::logged, herr_t{-1}, dataset,
                           H5Dwrite(dataset, mem_type, mem_space, file_space, transfer_plist, buffer));
}

// ---------------------------------------------------------------- datatypes

herr_t HDFTcommit(hid_t location, const char* name, hid_t type, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFTcommit", LogClass::logged, herr_t{-1}, location,
                           H5Tcommit2(location, name, type, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
}

// ---------------------------------------------------------------- attributes

hid_t HDFAcreate(hid_t object, const char* name, hid_t type, hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAcreate", LogClass::logged, hid_t{-1}, object,
                           H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT));
}

herr_t HDFAwriteStdRefDsetreg(hid_t attribute, const hdset_reg_ref_t* buffer, const char* file, int line) {
    // The memory type is fixed to H5T_STD_REF_DSETREG. `buffer` must hold one reference per
    // element of the attribute's dataspace.
    return GLH_HDF_WRAP_ID("HDFAwriteStdRefDsetreg", LogClass::logged, herr_t{-1}, attribute,
                           H5Awrite(attribute, H5T_STD_REF_DSETREG, buffer));
}

// ---------------------------------------------------------------- references

herr_t HDFRcreateDatasetRegion(hdset_reg_ref_t* reference, hid_t location, const char* name, hid_t space,
                               const char* file, int line) {
    // The reference captures whatever `space` selects at this moment, so make the selection with
    // the HDFSselect_* wrappers before calling.
    return GLH_HDF_WRAP_ID("HDFRcreateDatasetRegion", LogClass::logged, herr_t{-1}, location,
                           H5Rcreate(reference, location, name, H5R_DATASET_REGION, space));
}

// ---------------------------------------------------------------- selections

herr_t HDFSselect_hyperslab(hid_t space, H5S_seloper_t op, const hsize_t* start, const hsize_t* stride,
                            const hsize_t* count, const hsize_t* block, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSselect_hyperslab", LogClass::logged, herr_t{-1}, space,
                           H5Sselect_hyperslab(space, op, start, stride, count, block));
}

herr_t HDFSselect_elements(hid_t space, H5S_seloper_t op, std::size_t num_elements, const hsize_t* coords,
                           const char* file, int line) {
    // `coords` holds num_elements points, each given as one coordinate per dimension of `space`.
    return GLH_HDF_WRAP_ID("HDFSselect_elements", LogClass::logged, herr_t{-1}, space,
                           H5Sselect_elements(space, op, num_elements, coords));
}

herr_t HDFSselect_none(hid_t space, const char* file, int line) {
    // Clears every selection on `space`; a region reference made from it afterwards selects
    // nothing.
    return GLH_HDF_WRAP_ID("HDFSselect_none", LogClass::logged, herr_t{-1}, space, H5Sselect_none(space));
}
