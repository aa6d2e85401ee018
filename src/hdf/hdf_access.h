// HDF access layer: every HDF5 call of the system goes through one of these
// wrappers. Each wrapper takes the caller's source file and line after its
// HDF5 arguments (pass GLH_HERE), runs the call inside a fault guard, hands
// failures to the storage diagnostics and returns HDF5's result unchanged.
// A wrapped call that fails also leaves its reason: the innermost entry of
// HDF5's error stack, kept as the layer's last failure (see last_failure).
//
// Fault guard on Linux: HDF5 is a C library and reports errors by negative
// results, which pass through. What can unwind through a wrapper is a C++
// exception: one thrown by our own iteration callbacks, or std::bad_alloc
// raised while a callback builds its lists. The guard catches every C++
// exception, writes the exception line and returns the wrapper's failure
// value, so nothing escapes into the callers. Hardware faults (SIGSEGV and
// the like) are not turned into results: resuming after one inside HDF5
// would leave its global state unknown. They are avoided instead by bounding
// every buffer handed to HDF5 and every size read from a file.
#pragma once

#include <hdf5.h>

#include <cstddef>
#include <optional>
#include <string>

#include "hdf/fault_injection.h"
#include "hdf/storage_diagnostics.h"

// The caller's source location, passed as the two trailing arguments.
#define GLH_HERE __FILE__, __LINE__

// Files
hid_t HDFFopen(const char* name, unsigned flags, hid_t access_plist, const char* file, int line);
herr_t HDFFclose(hid_t file_id, bool report_handles, const char* file, int line);
herr_t HDFFflush(hid_t file_id, const char* file, int line);
bool HDFintentReadOnly(hid_t file_id, int write_flag, const char* file, int line);
ssize_t HDFFget_obj_ids(hid_t file_id, size_t max_count, hid_t* ids, const char* file, int line);
ssize_t HDFFget_obj_count(hid_t file_id, unsigned types, const char* file, int line);

// Property lists
hid_t HDFdenseStorageProperty(const char* file, int line);
hid_t HDFPcreateFileAccess(const char* file, int line);
hid_t HDFPcreateTransfer(const char* file, int line);
hid_t HDFPcreateGroupCreate(const char* file, int line);
herr_t HDFPclose(hid_t plist, const char* file, int line);
herr_t HDFPget_link_creation_order(hid_t plist, unsigned* flags, const char* file, int line);
herr_t HDFPset_link_creation_order(hid_t plist, unsigned flags, const char* file, int line);
herr_t HDFPset_attr_creation_order(hid_t plist, unsigned flags, const char* file, int line);
herr_t HDFPset_buffer(hid_t plist, size_t size, void* tconv, void* bkg, const char* file, int line);
herr_t HDFPset_sieve_buf_size(hid_t plist, size_t size, const char* file, int line);

// Groups and links
hid_t HDFGopen(hid_t location, const char* name, const char* file, int line);
hid_t HDFGcreate(hid_t location, const char* name, const char* file, int line);
hid_t HDFGcreateWithPlist(hid_t location, const char* name, hid_t create_plist, const char* file, int line);
herr_t HDFGclose(hid_t group, const char* file, int line);
hid_t HDFGget_create_plist(hid_t group, const char* file, int line);
herr_t HDFGget_num_objs(hid_t group, hsize_t* count, const char* file, int line);
ssize_t HDFGget_objname_by_idx(hid_t group, hsize_t index, char* buffer, size_t size, const char* file, int line);
ssize_t HDFIget_name(hid_t object, char* buffer, size_t size, const char* file, int line);
int HDFGlinkCreationTracked(hid_t group, const char* file, int line);
// What kind of object an id names (H5I_GROUP, H5I_DATASET, H5I_DATATYPE...),
// H5I_BADID when it names none.
H5I_type_t HDFIget_type(hid_t object, const char* file, int line);
// Closes an object opened by H5Oopen or by dereferencing, whatever it is.
herr_t HDFOclose(hid_t object, const char* file, int line);
// The file number and address of an object: equal for two ids of the same
// object of the same open file.
herr_t HDFOget_address(hid_t object, unsigned long* file_number, haddr_t* address, const char* file, int line);
htri_t HDFLexists(hid_t location, const char* name, const char* file, int line);
herr_t HDFLiterateEx(hid_t group, bool by_creation_order, int direction, H5L_iterate_t callback, void* data,
                     const char* file, int line);

// Datasets
hid_t HDFDopen(hid_t location, const char* name, const char* file, int line);
hid_t HDFDopenimpl(hid_t location, const char* name, const char* file, int line);
herr_t HDFDclose(hid_t dataset, const char* file, int line);
hid_t HDFDget_space(hid_t dataset, const char* file, int line);
// A copy of the datatype the dataset stores; the caller closes it.
hid_t HDFDget_type(hid_t dataset, const char* file, int line);
herr_t HDFDread(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, hid_t transfer_plist, void* buffer,
                const char* file, int line);
herr_t HDFDreadRetry(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, hid_t transfer_plist,
                     void* buffer, const char* file, int line);

// Attributes
htri_t HDFAexists(hid_t object, const char* name, const char* file, int line);
hid_t HDFAopen(hid_t object, const char* name, const char* file, int line);
hid_t HDFAopen_name(hid_t object, const char* name, const char* file, int line);
herr_t HDFAclose(hid_t attribute, const char* file, int line);
int HDFAget_num_attrs(hid_t object, const char* file, int line);
herr_t HDFAiterate(hid_t object, H5A_operator2_t callback, void* data, const char* file, int line);
herr_t HDFAreadNativeInt(hid_t attribute, int* buffer, const char* file, int line);
herr_t HDFAwriteNativeInt(hid_t attribute, const int* buffer, const char* file, int line);
herr_t HDFAreadStdRefDsetreg(hid_t attribute, hdset_reg_ref_t* buffer, const char* file, int line);
// The same read, whose failure is neither logged nor printed: for a first
// try that the caller follows, on failure, with its checks and the logged
// read.
herr_t HDFAreadStdRefDsetregQuiet(hid_t attribute, hdset_reg_ref_t* buffer, const char* file, int line);
hid_t HDFAget_space(hid_t attribute, const char* file, int line);
// Number of elements of an attribute's dataspace, or -1.
hssize_t HDFAget_npoints(hid_t attribute, const char* file, int line);

// References
// Makes a zero-filled reference buffer.
void HDF_alloc_hdset_reg_ref_t(hdset_reg_ref_t& reference);
hid_t HDFRdereferenceDatasetRegion(hid_t object, const hdset_reg_ref_t* reference, const char* file, int line);
hid_t HDFRget_region(hid_t object, const hdset_reg_ref_t* reference, const char* file, int line);

// Dataspaces
hid_t HDFScreate_simple(int rank, const hsize_t* dims, const hsize_t* max_dims, const char* file, int line);
herr_t HDFSclose(hid_t space, const char* file, int line);
hssize_t HDFSget_select_npoints(hid_t space, const char* file, int line);
int HDFSget_simple_extent_dims(hid_t space, hsize_t* dims, hsize_t* max_dims, const char* file, int line);
hssize_t HDFSget_simple_extent_npoints(hid_t space, const char* file, int line);
int HDFSget_simple_extent_ndims(hid_t space, const char* file, int line);
// The kind of a selection; H5S_SEL_ERROR on failure.
H5S_sel_type HDFSget_select_type(hid_t space, const char* file, int line);
hssize_t HDFSget_select_hyper_nblocks(hid_t space, const char* file, int line);
// Blocks `first` to first + count - 1 of a hyperslab selection: for each, its
// start and end corners (rank values each).
herr_t HDFSget_select_hyper_blocklist(hid_t space, hsize_t first, hsize_t count, hsize_t* corners, const char* file,
                                      int line);
hssize_t HDFSget_select_elem_npoints(hid_t space, const char* file, int line);
// Points `first` to first + count - 1 of a point selection, in list order.
herr_t HDFSget_select_elem_pointlist(hid_t space, hsize_t first, hsize_t count, hsize_t* points, const char* file,
                                     int line);
herr_t HDFSselect_window(hid_t space, hsize_t first, hsize_t count, const char* file, int line);

// Datatypes
hid_t HDFTcopyCS1(const char* file, int line);
herr_t HDFTset_size(hid_t type, size_t size, const char* file, int line);
herr_t HDFTset_sizeVariable(hid_t type, const char* file, int line);
hid_t HDFTarray_createNativeInt(unsigned rank, const hsize_t* dims, const char* file, int line);
hid_t HDFTcreateCompound(size_t size, const char* file, int line);
herr_t HDFTinsert(hid_t compound, const char* name, size_t offset, hid_t member, const char* file, int line);
herr_t HDFTclose(hid_t type, const char* file, int line);
// H5T_NO_CLASS when the type cannot be asked.
H5T_class_t HDFTget_class(hid_t type, const char* file, int line);
// Position of the named member of a compound type; negative when it has no
// member of that name (an expected answer, never logged).
int HDFTget_member_index(hid_t type, const char* name, const char* file, int line);

// Library
herr_t HDFopen(const char* file, int line);
herr_t HDFclose(const char* file, int line);
herr_t HDFget_libversion(unsigned* major, unsigned* minor, unsigned* release, const char* file, int line);
// Declares the HDF5 version this code was compiled against.
herr_t HDFcheck_version(const char* file, int line);
herr_t HDFEget_auto(H5E_auto2_t* handler, void** data, const char* file, int line);
herr_t HDFEset_auto(H5E_auto2_t handler, void* data, const char* file, int line);

namespace glh::hdf {

// What the layers above lend the access layer: the HDF5 restart after the
// last file opened for writing closes, and a fresh memory record type for a
// read retried after the shared one failed. Registered when HDF5 is started.
struct LayerHooks {
    void (*restart)() = nullptr;
    hid_t (*build_record_type)(const char* file, int line) = nullptr;
};
void set_hooks(const LayerHooks& hooks);

// Counts a file id opened outside HDFFopen (a file created by the writer);
// `for_writing` puts it into the write set. HDFFclose undoes it.
void note_file_opened(hid_t id, const char* name, bool for_writing, const char* file, int line);

// Releases the layer's process-wide state; only for the unload hook, after
// HDF5 is stopped.
void release_state();

// Files opened and not yet closed through HDFFopen/HDFFclose.
int open_file_count();

// Files opened (HDFFopen, or noted) since the process started.
long long files_opened();

// True when the id was opened for writing and is still open.
bool in_write_set(hid_t file_id);

// The reason of the last wrapped HDF5 call that failed, on one line: the
// innermost function of HDF5's error stack and its description
// ("H5FD__sec2_open: unable to open file: name = ..."), at most
// kMaxFailureChars characters. A wrapped call that succeeds empties it,
// except the closing calls (HDF*close), so that closing what a failed step
// had opened keeps the reason of that failure. Empty when the last call
// succeeded or failed without HDF5 saying why. Kept per thread, so that a
// reader in another thread does not replace the reason a reader is about to
// report; the rest of the layer's state is process-wide and used only under
// the reader mutex.
std::string last_failure();
constexpr std::size_t kMaxFailureChars = 200;

// HDF5's automatic error printing is off while an object of this class
// lives; its destructor puts back the handler that was set before, also
// when an exception passes.
class ErrorPrintingOff {
public:
    ErrorPrintingOff() noexcept;
    ~ErrorPrintingOff();
    ErrorPrintingOff(const ErrorPrintingOff&) = delete;
    ErrorPrintingOff& operator=(const ErrorPrintingOff&) = delete;

private:
    bool version2_ = true;
    H5E_auto2_t handler2_ = nullptr;
    H5E_auto1_t handler1_ = nullptr;
    void* data_ = nullptr;
};

// How a wrapper treats HDF5's error printing and the last failure.
enum class CallKind {
    plain,  // error printing as it is; success empties the last failure
    quiet,  // error printing off during the call (probing opens)
    close,  // success keeps the last failure
};

namespace detail {
// Called right after the HDF5 call, before anything can clear HDF5's error
// stack: on failure the stack's innermost entry becomes the last failure.
void note_outcome(bool failed, CallKind kind) noexcept;
// A fault caught by the guard (or a failure a test injected) becomes the
// last failure: the wrapper's name and what happened.
void note_fault(const char* wrapper, const char* what) noexcept;
}  // namespace detail

// Runs one HDF5 call inside the fault guard, notes its outcome, writes the
// exception line when the guard catches one, then the result line, and
// returns the result.
template <class R, class Call>
R guarded_call(const char* wrapper, CallKind kind, diag::LogClass log_class, R fault, long long main_id,
               bool has_main_id, const char* own_file, int own_line, const char* caller_file, int caller_line,
               Call&& call) noexcept {
    R result = fault;
    if (fault_injection::take(wrapper)) {
        // A failure a test asked for: the call is not made.
        detail::note_fault(wrapper, "failure injected by a test");
    } else {
        try {
            std::optional<ErrorPrintingOff> quiet;
            if (kind == CallKind::quiet) quiet.emplace();
            result = call();
            detail::note_outcome(result < 0, kind);
        } catch (...) {
            result = fault;
            detail::note_fault(wrapper, "fault inside the call");
            diag::exception_line(wrapper, own_file, own_line, caller_file, caller_line);
        }
    }
    diag::result_line(wrapper, static_cast<long long>(result),
                      has_main_id ? std::optional<long long>(main_id) : std::nullopt, log_class, caller_file,
                      caller_line);
    return result;
}

}  // namespace glh::hdf

// Wrapper bodies: WRAP_ID for a call with a main id argument, WRAP for one
// without; CALL names the kind of call too. All record the layer's own
// source line for exception lines.
#define GLH_HDF_CALL(kind, name, log_class, fault, main_id, has_main_id, expr)                                 \
    ::glh::hdf::guarded_call(name, kind, log_class, fault, static_cast<long long>(main_id), has_main_id, __FILE__, \
                             __LINE__, file, line, [&] { return (expr); })
#define GLH_HDF_WRAP_ID(name, log_class, fault, main_id, expr) \
    GLH_HDF_CALL(::glh::hdf::CallKind::plain, name, log_class, fault, main_id, true, expr)
#define GLH_HDF_WRAP(name, log_class, fault, expr) \
    GLH_HDF_CALL(::glh::hdf::CallKind::plain, name, log_class, fault, 0, false, expr)
