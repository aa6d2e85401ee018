// HDF access layer, writing side: the wrappers that creating a GLH file
// needs (datasets, attributes, dataset-region references, selections). They
// follow the same rules as the wrappers of hdf_access.h: the caller's source
// location trails the HDF5 arguments (pass GLH_HERE), the call runs inside
// the fault guard, and HDF5's result is returned unchanged.
#pragma once

#include <hdf5.h>

#include <cstddef>

#include "hdf/hdf_access.h"

// Files
// Creates (truncates) a file. It counts as an open file but does not enter
// the write set, so closing it never restarts HDF5.
hid_t HDFFcreate(const char* name, hid_t create_plist, hid_t access_plist, const char* file, int line);
// The library-version bounds of the objects created from now on in an open
// file (H5Fset_libver_bounds).
herr_t HDFFset_libver_bounds(hid_t file_id, H5F_libver_t low, H5F_libver_t high, const char* file, int line);

// Datasets
// H5Dcreate2 with default link creation and access lists.
hid_t HDFDcreate(hid_t location, const char* name, hid_t type, hid_t space, hid_t create_plist, const char* file,
                 int line);
herr_t HDFDwrite(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, hid_t transfer_plist,
                 const void* buffer, const char* file, int line);

// A dataset creation list with chunks of `chunk` records and `fill` (of
// `type`) as the fill value, written at allocation time only if written.
hid_t HDFPcreateChunkedWithFill(hsize_t chunk, hid_t type, const void* fill, const char* file, int line);

// Datatypes
// Commits the type under `name` (H5Tcommit2 with default lists).
herr_t HDFTcommit(hid_t location, const char* name, hid_t type, const char* file, int line);

// Attributes
// H5Acreate2 with default creation and access lists.
hid_t HDFAcreate(hid_t object, const char* name, hid_t type, hid_t space, const char* file, int line);
herr_t HDFAwriteStdRefDsetreg(hid_t attribute, const hdset_reg_ref_t* buffer, const char* file, int line);

// References
// Makes a dataset-region reference to the dataset `name` (relative to
// `location`) selecting what `space` selects.
herr_t HDFRcreateDatasetRegion(hdset_reg_ref_t* reference, hid_t location, const char* name, hid_t space,
                               const char* file, int line);

// Dataspace selections
herr_t HDFSselect_hyperslab(hid_t space, H5S_seloper_t op, const hsize_t* start, const hsize_t* stride,
                            const hsize_t* count, const hsize_t* block, const char* file, int line);
herr_t HDFSselect_elements(hid_t space, H5S_seloper_t op, std::size_t num_elements, const hsize_t* coords,
                           const char* file, int line);
herr_t HDFSselect_none(hid_t space, const char* file, int line);
