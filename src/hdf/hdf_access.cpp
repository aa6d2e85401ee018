/*
 * Wraps each HDF5 call the program uses in a function that also takes the caller's source file and
 * line, and runs the call through the GLH_HDF_* macros. The wrappers note each outcome, so
 * last_failure() gives this thread the reason for its last failed call, taken from the innermost
 * entry of HDF5's error stack and bounded to kMaxFailureChars. Process-wide bookkeeping lives in a
 * lazily created AccessLayerState: open and opened file counts, the files opened read-write, and
 * the hooks. HDFFopen adds to it, and HDFFclose removes from it and calls the restart hook after
 * the last written file closes. Iteration callbacks are guarded so that exceptions never cross
 * HDF5's frames.
 */
#include "hdf/hdf_access.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "hdf/hdf_handle.h"


using glh::diag::LogClass;

namespace {

// Files opened for writing, with the name and the source location that
// opened them.
struct WriteSetEntry {
    std::string name;
    std::string source_file;
    // Stays 0 only when the entry is default-built; note_file_opened stores the caller's line.
    int source_line = 0;
};

// Process-wide state of the access layer. Only touched by callers that hold
// the reader mutex.
struct AccessLayerState {
    // Raised on each successful HDFFopen and lowered on each successful HDFFclose, but never below
    // zero.
    int open_files = 0;
    // Never lowered; a state rebuilt after release_state counts again from 0.
    long long files_opened = 0;  // since the process started
    // Keyed by file id. An entry is added only for files opened with exactly H5F_ACC_RDWR and is
    // erased on a successful close; an id that HDF5 hands out again overwrites the old entry.
    std::map<hid_t, WriteSetEntry> write_set;
    // Either hook may be null, and each use checks for that before calling it.
    glh::hdf::LayerHooks hooks;
};

// Created on first use and destroyed by the unload hook after HDF5 is
// stopped: a static object would already be gone when that hook stops HDF5
// through the wrappers, which note their outcome here.
AccessLayerState* layer_state = nullptr;

// Also runs after release_state, in which case it builds fresh state with zero counts, an empty
// write set and no hooks.
AccessLayerState& access_state() {
    if (layer_state == nullptr) layer_state = new AccessLayerState;
    return *layer_state;
}

// Appends `text` to `line` with control characters (HDF5 puts newlines into
// some descriptions) turned into blanks, up to the failure line's bound.
void append_bounded(std::string& line, const char* text) {
    // Stops at a null pointer, at the terminator, or once the line holds kMaxFailureChars
    // characters, so a line already at the bound gains nothing.
    for (; text != nullptr && *text != '\0' && line.size() < glh::hdf::kMaxFailureChars; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        // Only bytes below 0x20 and DEL become blanks; bytes from 0x80 up are copied unchanged.
        line += byte < 0x20 || byte == 0x7f ? ' ' : *text;
    }
}

// Error-stack walk callback: the first entry of an upward walk is the
// innermost one, where HDF5 found the problem; it becomes the failure line
// and the walk stops.
herr_t take_innermost_error(unsigned, const H5E_error2_t* error, void* data) noexcept {
    auto* line = static_cast<std::string*>(data);
    try {
        // func_name alone can fill the line; the separator is still appended, and the trim below
        // then cuts the tail.
        append_bounded(*line, error->func_name);
        line->append(": ");
        if (error->desc != nullptr && *error->desc != '\0') {
            append_bounded(*line, error->desc);
        } else {
            // No description: the text of the minor error number.
            char minor[128] = "";
            H5E_type_t type;
            // H5Eget_msg returns the message length, and only a positive length is appended; minor
            // starts empty, so a failed lookup adds nothing.
            if (H5Eget_msg(error->min_num, &type, minor, sizeof minor) > 0) append_bounded(*line, minor);
        }
        // Appending ": " after the bound can push the size to kMaxFailureChars + 2, so the check
        // uses >=. For a bound of N, any line that reached it keeps N - 3 characters followed by
        // "...", which makes exactly N.
        if (line->size() >= glh::hdf::kMaxFailureChars) {
            line->resize(glh::hdf::kMaxFailureChars - 3);
            line->append("...");
        }
    } catch (...) {
        // After an allocation failure no partial text survives, and note_outcome records an empty
        // reason.
        line->clear();
    }
    // A positive return ends H5Ewalk2 after this first, innermost, entry.
    return 1;
}

// Iteration callbacks run inside HDF5. An exception must not unwind through
// HDF5's frames: that skips its own cleanup and leaves the objects of the
// iteration open. The callback is called through a trampoline that catches
// the exception and stops the iteration with a failure; the exception is
// thrown again once HDF5 has returned, for the wrapper's fault guard.
template <class Info>
struct GuardedCallback {
    // The caller's callback, called by the trampoline with the caller's own data pointer.
    herr_t (*callback)(hid_t, const char*, const Info*, void*);
    void* data;
    // Null until the callback throws; when set, it means the iteration was stopped by that
    // exception and not by the callback's return value.
    std::exception_ptr fault;
};

template <class Info>
herr_t guarded_callback(hid_t object, const char* name, const Info* info, void* data) noexcept {
    auto* guarded = static_cast<GuardedCallback<Info>*>(data);
    try {
        // The callback's own return value passes through unchanged, so zero continues, positive
        // stops early and negative fails, just as without the guard.
        return guarded->callback(object, name, info, guarded->data);
    } catch (...) {
        guarded->fault = std::current_exception();
        // A negative return makes HDF5 stop the iteration and return a failure.
        return -1;
    }
}

template <class Info>
herr_t rethrow_fault(herr_t result, const GuardedCallback<Info>& guarded) {
    // The captured exception takes precedence over HDF5's negative result, so the wrapper sees the
    // original exception type, std::bad_alloc for example, and not a plain -1.
    if (guarded.fault) std::rethrow_exception(guarded.fault);
    return result;
}

herr_t iterate_links(hid_t group, H5_index_t index, H5_iter_order_t order, H5L_iterate_t callback, void* data) {
    GuardedCallback<H5L_info_t> guarded{callback, data, nullptr};
    // Each iteration starts at index 0 and covers the whole index; the resume position HDF5 writes
    // back is discarded.
    hsize_t start = 0;
    return rethrow_fault(H5Literate(group, index, order, &start, guarded_callback<H5L_info_t>, &guarded), guarded);
}

herr_t iterate_attributes(hid_t object, H5A_operator2_t callback, void* data) {
    GuardedCallback<H5A_info_t> guarded{callback, data, nullptr};
    hsize_t start = 0;
    // Attributes are visited by creation-order index in native order.
    return rethrow_fault(
        H5Aiterate2(object, H5_INDEX_CRT_ORDER, H5_ITER_NATIVE, &start, guarded_callback<H5A_info_t>, &guarded),
        guarded);
}

// The reason of the last wrapped call that failed on this thread: a reader
// in another thread does not overwrite it. Trivially destructible, so that
// calls made while the process exits (the unload hook closes HDF5) still
// find it after the thread's other objects are gone.
struct FailureText {
    // One byte beyond the bound holds the terminator that set_last_failure always writes.
    char text[glh::hdf::kMaxFailureChars + 1];
    std::size_t length;
};
// Zero-initialized, so a thread that never failed reads an empty reason.
thread_local FailureText thread_last_failure{};

void set_last_failure(std::string_view text) noexcept {
    // Longer text is cut at the bound without an ellipsis, so a fault line built by note_fault can
    // end mid-word.
    const std::size_t length = std::min(text.size(), glh::hdf::kMaxFailureChars);
    // An empty view made with {} has a null data pointer, which memcpy must not receive even for
    // zero bytes.
    if (length > 0) std::memcpy(thread_last_failure.text, text.data(), length);
    thread_last_failure.text[length] = '\0';
    thread_last_failure.length = length;
}
}  // namespace

namespace glh::hdf {

// Replaces the whole hooks value, so a hook left unset in the argument clears any earlier one.
void set_hooks(const LayerHooks& hooks) { access_state().hooks = hooks; }

void note_file_opened(hid_t id, const char* name, bool for_writing, const char* file, int line) {
    // Every opened file first runs the header-against-library version check.
    HDFcheck_version(file, line);
    // A null name or source file is stored as an empty string.
    if (for_writing) access_state().write_set[id] = WriteSetEntry{name ? name : "", file ? file : "", line};
    ++access_state().open_files;
    ++access_state().files_opened;
}

void release_state() {
    // Deletes the write set and the hooks along with the counts; the next access_state() call
    // starts again from nothing.
    delete layer_state;
    layer_state = nullptr;
}

int open_file_count() { return access_state().open_files; }

long long files_opened() { return access_state().files_opened; }

// True only for a file opened read-write through HDFFopen whose close has not yet succeeded.
bool in_write_set(hid_t file_id) { return access_state().write_set.count(file_id) != 0; }

// Returns a copy, empty when this thread's last wrapped call other than a close succeeded. A
// successful close keeps the earlier reason, so cleanup after a failure does not erase it.
std::string last_failure() { return std::string(thread_last_failure.text, thread_last_failure.length); }

// Saves the current automatic error handler and installs none, so HDF5 prints nothing while the
// object lives; the destructor puts the saved handler back.
ErrorPrintingOff::ErrorPrintingOff() noexcept {
    unsigned is_v2 = 1;
    // If HDF5 cannot say which handler style is in use, the version-2 interface is assumed.
    if (H5Eauto_is_v2(H5E_DEFAULT, &is_v2) < 0) is_v2 = 1;
    version2_ = is_v2 != 0;
    if (version2_) {
        // Only one of handler2_ and handler1_ is filled; version2_ records which, so the
        // destructor restores through the same interface.
        H5Eget_auto2(H5E_DEFAULT, &handler2_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    } else {
        H5Eget_auto1(&handler1_, &data_);
        H5Eset_auto1(nullptr, nullptr);
    }
}

ErrorPrintingOff::~ErrorPrintingOff() {
    if (version2_) {
        H5Eset_auto2(H5E_DEFAULT, handler2_, data_);
    } else {
        H5Eset_auto1(handler1_, data_);
    }
}

namespace detail {

void note_outcome(bool failed, CallKind kind) noexcept {
    if (!failed) {
        // A successful close leaves the previous reason in place (see last_failure).
        if (kind != CallKind::close) set_last_failure({});
        return;
    }
    // Cleared first, so that if building the line throws, the thread is left with an empty reason
    // and not one from an earlier call.
    set_last_failure({});
    try {
        std::string line;
        // The walk reads HDF5's default error stack from its innermost entry, and
        // take_innermost_error stops after that one, so the line holds at most one bounded entry.
        H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, take_innermost_error, &line);
        set_last_failure(line);
    } catch (...) {
    }
}

// A fault is an exception raised inside a wrapped call. Its reason is the bounded wrapper name,
// then ": " and what, all cut to kMaxFailureChars by set_last_failure.
void note_fault(const char* wrapper, const char* what) noexcept {
    set_last_failure({});
    try {
        std::string line;
        append_bounded(line, wrapper);
        line.append(": ").append(what);
        set_last_failure(line);
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace glh::hdf

// ---------------------------------------------------------------- files

hid_t HDFFopen(const char* name, unsigned flags, hid_t access_plist, const char* file, int line) {
    hid_t id = GLH_HDF_CALL(glh::hdf::CallKind::quiet, "HDFFopen", LogClass::probing, hid_t{-1}, 0, false,
                            H5Fopen(name, flags, access_plist));
    // Only a successful open is counted. The file joins the write set only when flags equals
    // H5F_ACC_RDWR; flags that combine H5F_ACC_RDWR with other bits leave it out.
    if (id >= 0) glh::hdf::note_file_opened(id, name, flags == H5F_ACC_RDWR, file, line);
    return id;
}

herr_t HDFFclose(hid_t file_id, bool report_handles, const char* file, int line) {
    // The report runs before the close, while the file's objects can still be listed.
    if (report_handles) glh::diag::handles_report(file_id);
    herr_t result = GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFFclose", LogClass::logged, herr_t{-1}, file_id, true,
                                 H5Fclose(file_id));
    // The bookkeeping changes only after HDF5 accepts the close; a refused close leaves the file
    // counted and, if written, in the write set.
    if (result >= 0) {
        AccessLayerState& state = access_state();
        bool was_writable = state.write_set.erase(file_id) != 0;
        // The guard keeps the count at zero when a file not opened through HDFFopen is closed
        // here. With one read-write and one read-only file open, closing the read-write file first
        // brings the count to 1 with no restart, and closing the read-only file then brings it to
        // 0, still with no restart, because that file was not writable.
        if (state.open_files > 0) {
            --state.open_files;
            // Closing the last file written to restarts HDF5, which releases
            // everything the writes left cached.
            if (state.open_files == 0 && was_writable && state.hooks.restart != nullptr) state.hooks.restart();
        }
    }
    return result;
}

herr_t HDFFflush(hid_t file_id, const char* file, int line) {
    // H5F_SCOPE_LOCAL flushes this file only, not files mounted on it.
    return GLH_HDF_WRAP_ID("HDFFflush", LogClass::logged, herr_t{-1}, file_id, H5Fflush(file_id, H5F_SCOPE_LOCAL));
}

bool HDFintentReadOnly(hid_t file_id, int write_flag, const char* file, int line) {
    HDFcheck_version(file, line);
    // A zero write_flag means read-only and a positive one means writable, without asking HDF5;
    // only a negative flag queries the file's intent.
    if (write_flag == 0) return true;
    if (write_flag > 0) return false;
    unsigned intent = 0;
    herr_t status = GLH_HDF_WRAP_ID("HDFintentReadOnly", LogClass::none, herr_t{-1}, file_id,
                                    H5Fget_intent(file_id, &intent));
    // When the intent cannot be read, the file is treated as read-only.
    if (status < 0) return true;
    // Only an intent exactly equal to H5F_ACC_RDONLY gives true.
    return intent == H5F_ACC_RDONLY;
}

ssize_t HDFFget_obj_ids(hid_t file_id, size_t max_count, hid_t* ids, const char* file, int line) {
    // H5F_OBJ_ALL counts every kind of open object in the file, including the file itself.
    return GLH_HDF_WRAP_ID("HDFFget_obj_ids", LogClass::none, ssize_t{-1}, file_id,
                           H5Fget_obj_ids(file_id, H5F_OBJ_ALL, max_count, ids));
}

ssize_t HDFFget_obj_count(hid_t file_id, unsigned types, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFFget_obj_count", LogClass::none, ssize_t{-1}, file_id,
                           H5Fget_obj_count(file_id, types));
}

// ---------------------------------------------------------------- property lists

hid_t HDFdenseStorageProperty(const char* file, int line) {
    // The list is held by plist until release() hands it to the caller, which happens only after
    // the bounds are set.
    glh::PlistId plist(HDFPcreateFileAccess(file, line));
    if (!plist) return -1;
    // Setting both bounds to H5F_LIBVER_LATEST makes files opened with this list use the newest
    // object formats.
    herr_t status = GLH_HDF_WRAP_ID("HDFdenseStorageProperty", LogClass::none, herr_t{-1}, plist.get(),
                                    H5Pset_libver_bounds(plist.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST));
    if (status < 0) return -1;
    return plist.release();
}

hid_t HDFPcreateFileAccess(const char* file, int line) {
    // H5open() initializes the library before its predefined property-list class ids are read; the
    // other creators that use predefined ids do the same.
    H5open();
    return GLH_HDF_WRAP("HDFPcreateFileAccess", LogClass::logged, hid_t{-1}, H5Pcreate(H5P_FILE_ACCESS));
}

hid_t HDFPcreateTransfer(const char* file, int line) {
    H5open();
    return GLH_HDF_WRAP("HDFPcreateTransfer", LogClass::logged, hid_t{-1}, H5Pcreate(H5P_DATASET_XFER));
}

hid_t HDFPcreateGroupCreate(const char* file, int line) {
    H5open();
    return GLH_HDF_WRAP("HDFPcreateGroupCreate", LogClass::logged, hid_t{-1}, H5Pcreate(H5P_GROUP_CREATE));
}

herr_t HDFPclose(hid_t plist, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFPclose", LogClass::logged, herr_t{-1}, plist, true,
                        H5Pclose(plist));
}

herr_t HDFPget_link_creation_order(hid_t plist, unsigned* flags, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFPget_link_creation_order", LogClass::logged, herr_t{-1}, plist,
                           H5Pget_link_creation_order(plist, flags));
}

herr_t HDFPset_link_creation_order(hid_t plist, unsigned flags, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFPset_link_creation_order", LogClass::logged, herr_t{-1}, plist,
                           H5Pset_link_creation_order(plist, flags));
}

herr_t HDFPset_attr_creation_order(hid_t plist, unsigned flags, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFPset_attr_creation_order", LogClass::logged, herr_t{-1}, plist,
                           H5Pset_attr_creation_order(plist, flags));
}

herr_t HDFPset_buffer(hid_t plist, size_t size, void* tconv, void* bkg, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFPset_buffer", LogClass::logged, herr_t{-1}, plist,
                           H5Pset_buffer(plist, size, tconv, bkg));
}

herr_t HDFPset_sieve_buf_size(hid_t plist, size_t size, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFPset_sieve_buf_size", LogClass::logged, herr_t{-1}, plist,
                           H5Pset_sieve_buf_size(plist, size));
}

// ---------------------------------------------------------------- groups and links

hid_t HDFGopen(hid_t location, const char* name, const char* file, int line) {
    // Unlike HDFGcreate, opening runs as a quiet call with LogClass::probing.
    return GLH_HDF_CALL(glh::hdf::CallKind::quiet, "HDFGopen", LogClass::probing, hid_t{-1}, location, true,
                        H5Gopen2(location, name, H5P_DEFAULT));
}

hid_t HDFGcreate(hid_t location, const char* name, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFGcreate", LogClass::logged, hid_t{-1}, location,
                           H5Gcreate2(location, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
}

hid_t HDFGcreateWithPlist(hid_t location, const char* name, hid_t create_plist, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFGcreateWithPlist", LogClass::logged, hid_t{-1}, location,
                           H5Gcreate2(location, name, H5P_DEFAULT, create_plist, H5P_DEFAULT));
}

herr_t HDFGclose(hid_t group, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFGclose", LogClass::logged, herr_t{-1}, group, true,
                        H5Gclose(group));
}

hid_t HDFGget_create_plist(hid_t group, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::quiet, "HDFGget_create_plist", LogClass::probing, hid_t{-1}, group, true,
                        H5Gget_create_plist(group));
}

herr_t HDFGget_num_objs(hid_t group, hsize_t* count, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFGget_num_objs", LogClass::logged, herr_t{-1}, group, H5Gget_num_objs(group, count));
}

ssize_t HDFGget_objname_by_idx(hid_t group, hsize_t index, char* buffer, size_t size, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFGget_objname_by_idx", LogClass::none, ssize_t{-1}, group,
                           H5Gget_objname_by_idx(group, index, buffer, size));
}

ssize_t HDFIget_name(hid_t object, char* buffer, size_t size, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFIget_name", LogClass::none, ssize_t{-1}, object, H5Iget_name(object, buffer, size));
}

// Returns 1 when the group tracks link creation order, 0 when it does not, and -1 when its
// creation property list or flags cannot be read.
int HDFGlinkCreationTracked(hid_t group, const char* file, int line) {
    glh::PlistId plist(HDFGget_create_plist(group, file, line));
    if (!plist) return -1;
    unsigned flags = 0;
    if (HDFPget_link_creation_order(plist.get(), &flags, file, line) < 0) return -1;
    return (flags & H5P_CRT_ORDER_TRACKED) != 0 ? 1 : 0;
}

H5I_type_t HDFIget_type(hid_t object, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFIget_type", LogClass::none, H5I_BADID, object, H5Iget_type(object));
}

herr_t HDFOclose(hid_t object, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFOclose", LogClass::logged, herr_t{-1}, object, true,
                        H5Oclose(object));
}

herr_t HDFOget_address(hid_t object, unsigned long* file_number, haddr_t* address, const char* file, int line) {
    // The lambda runs while the macro's arguments are evaluated; the outputs are written only when
    // H5Oget_info2 succeeds, and its result is what the macro receives.
    return GLH_HDF_WRAP_ID("HDFOget_address", LogClass::logged, herr_t{-1}, object, [&] {
        H5O_info_t info;
        const herr_t result = H5Oget_info2(object, &info, H5O_INFO_BASIC);
        if (result >= 0) {
            *file_number = info.fileno;
            *address = info.addr;
        }
        return result;
    }());
}

htri_t HDFLexists(hid_t location, const char* name, const char* file, int line) {
    // htri_t: positive when the link exists, 0 when it does not, negative on failure.
    return GLH_HDF_WRAP_ID("HDFLexists", LogClass::logged, htri_t{-1}, location,
                           H5Lexists(location, name, H5P_DEFAULT));
}

herr_t HDFLiterateEx(hid_t group, bool by_creation_order, int direction, H5L_iterate_t callback, void* data,
                     const char* file, int line) {
    H5_index_t index = H5_INDEX_NAME;
    // Creation order is used only when asked for and the group confirms tracking; an untracked
    // group, or a failed check (-1), falls back to name order and does not fail the iteration.
    if (by_creation_order && HDFGlinkCreationTracked(group, file, line) == 1) index = H5_INDEX_CRT_ORDER;
    // A positive direction walks in increasing order, a negative one in decreasing order, and zero
    // in native order; for example, -1 with creation order visits the newest link first.
    H5_iter_order_t order = direction > 0 ? H5_ITER_INC : direction < 0 ? H5_ITER_DEC : H5_ITER_NATIVE;
    return GLH_HDF_WRAP_ID("HDFLiterateEx", LogClass::logged, herr_t{-1}, group,
                           iterate_links(group, index, order, callback, data));
}

// ---------------------------------------------------------------- datasets

hid_t HDFDopen(hid_t location, const char* name, const char* file, int line) {
    // The link is checked first, so a missing name gives -1 without a failing H5Dopen2. Because
    // the check itself succeeded, the thread's reason is then empty, while a failed check (-1)
    // leaves the check's own reason.
    if (HDFLexists(location, name, file, line) >= 1) return HDFDopenimpl(location, name, file, line);
    return -1;
}

hid_t HDFDopenimpl(hid_t location, const char* name, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFDopenimpl", LogClass::logged, hid_t{-1}, location,
                           H5Dopen2(location, name, H5P_DEFAULT));
}

herr_t HDFDclose(hid_t dataset, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFDclose", LogClass::logged, herr_t{-1}, dataset, true,
                        H5Dclose(dataset));
}

hid_t HDFDget_space(hid_t dataset, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFDget_space", LogClass::logged, hid_t{-1}, dataset, H5Dget_space(dataset));
}

hid_t HDFDget_type(hid_t dataset, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFDget_type", LogClass::logged, hid_t{-1}, dataset, H5Dget_type(dataset));
}

herr_t HDFDread(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, hid_t transfer_plist, void* buffer,
                const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFDread", LogClass::logged, herr_t{-1}, dataset,
                           H5Dread(dataset, mem_type, mem_space, file_space, transfer_plist, buffer));
}

herr_t HDFDreadRetry(hid_t dataset, hid_t mem_type, hid_t mem_space, hid_t file_space, hid_t transfer_plist,
                     void* buffer, const char* file, int line) {
    // A failed read is retried once, with a record type built by the build_record_type hook and
    // the same spaces, transfer list and buffer.
    herr_t result = HDFDread(dataset, mem_type, mem_space, file_space, transfer_plist, buffer, file, line);
    if (result >= 0) return result;
    const auto build = access_state().hooks.build_record_type;
    if (build == nullptr) return result;
    // Without a fresh type the read stays failed for the first reason.
    std::string first_failure = glh::hdf::last_failure();
    glh::DatatypeId fresh(build(file, line));
    if (!fresh) {
        // Puts the first read's reason back after the build has cleared it.
        set_last_failure(first_failure);
        return result;
    }
    // The retry's own result and reason stand, whether or not it succeeds.
    return HDFDread(dataset, fresh.get(), mem_space, file_space, transfer_plist, buffer, file, line);
}

// ---------------------------------------------------------------- attributes

htri_t HDFAexists(hid_t object, const char* name, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAexists", LogClass::logged, htri_t{-1}, object, H5Aexists(object, name));
}

hid_t HDFAopen(hid_t object, const char* name, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAopen", LogClass::logged, hid_t{-1}, object, H5Aopen(object, name, H5P_DEFAULT));
}

hid_t HDFAopen_name(hid_t object, const char* name, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAopen_name", LogClass::logged, hid_t{-1}, object, H5Aopen_name(object, name));
}

herr_t HDFAclose(hid_t attribute, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFAclose", LogClass::logged, herr_t{-1}, attribute, true,
                        H5Aclose(attribute));
}

int HDFAget_num_attrs(hid_t object, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAget_num_attrs", LogClass::none, int{-1}, object, H5Aget_num_attrs(object));
}

herr_t HDFAiterate(hid_t object, H5A_operator2_t callback, void* data, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAiterate", LogClass::logged, herr_t{-1}, object,
                           iterate_attributes(object, callback, data));
}

herr_t HDFAreadNativeInt(hid_t attribute, int* buffer, const char* file, int line) {
    // The attribute's values are converted to native int on the way into buffer.
    return GLH_HDF_WRAP_ID("HDFAreadNativeInt", LogClass::logged, herr_t{-1}, attribute,
                           H5Aread(attribute, H5T_NATIVE_INT, buffer));
}

herr_t HDFAwriteNativeInt(hid_t attribute, const int* buffer, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAwriteNativeInt", LogClass::logged, herr_t{-1}, attribute,
                           H5Awrite(attribute, H5T_NATIVE_INT, buffer));
}

herr_t HDFAreadStdRefDsetreg(hid_t attribute, hdset_reg_ref_t* buffer, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAreadStdRefDsetreg", LogClass::logged, herr_t{-1}, attribute,
                           H5Aread(attribute, H5T_STD_REF_DSETREG, buffer));
}

herr_t HDFAreadStdRefDsetregQuiet(hid_t attribute, hdset_reg_ref_t* buffer, const char* file, int line) {
    // The same read as HDFAreadStdRefDsetreg, made as a quiet call with LogClass::none.
    return GLH_HDF_CALL(glh::hdf::CallKind::quiet, "HDFAreadStdRefDsetregQuiet", LogClass::none, herr_t{-1}, attribute,
                        true, H5Aread(attribute, H5T_STD_REF_DSETREG, buffer));
}

hid_t HDFAget_space(hid_t attribute, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFAget_space", LogClass::none, hid_t{-1}, attribute, H5Aget_space(attribute));
}

hssize_t HDFAget_npoints(hid_t attribute, const char* file, int line) {
    // The dataspace is held only while the points are counted; if it cannot be obtained, the
    // result is -1.
    glh::DataspaceId space(HDFAget_space(attribute, file, line));
    if (!space) return -1;
    return HDFSget_simple_extent_npoints(space.get(), file, line);
}

// ---------------------------------------------------------------- references

void HDF_alloc_hdset_reg_ref_t(hdset_reg_ref_t& reference) { std::memset(reference, 0, sizeof reference); }

hid_t HDFRdereferenceDatasetRegion(hid_t object, const hdset_reg_ref_t* reference, const char* file, int line) {
    // Returns a new id for the dataset that the region reference points to.
    return GLH_HDF_WRAP_ID("HDFRdereferenceDatasetRegion", LogClass::logged, hid_t{-1}, object,
                           H5Rdereference1(object, H5R_DATASET_REGION, reference));
}

hid_t HDFRget_region(hid_t object, const hdset_reg_ref_t* reference, const char* file, int line) {
    // Returns a copy of the referenced dataset's dataspace with the referenced region selected.
    return GLH_HDF_WRAP_ID("HDFRget_region", LogClass::logged, hid_t{-1}, object,
                           H5Rget_region(object, H5R_DATASET_REGION, reference));
}

// ---------------------------------------------------------------- dataspaces

hid_t HDFScreate_simple(int rank, const hsize_t* dims, const hsize_t* max_dims, const char* file, int line) {
    return GLH_HDF_WRAP("HDFScreate_simple", LogClass::logged, hid_t{-1}, H5Screate_simple(rank, dims, max_dims));
}

herr_t HDFSclose(hid_t space, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFSclose", LogClass::logged, herr_t{-1}, space, true,
                        H5Sclose(space));
}

hssize_t HDFSget_select_npoints(hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_select_npoints", LogClass::none, hssize_t{-1}, space,
                           H5Sget_select_npoints(space));
}

int HDFSget_simple_extent_dims(hid_t space, hsize_t* dims, hsize_t* max_dims, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_simple_extent_dims", LogClass::none, int{-1}, space,
                           H5Sget_simple_extent_dims(space, dims, max_dims));
}

int HDFSget_simple_extent_ndims(hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_simple_extent_ndims", LogClass::none, int{-1}, space,
                           H5Sget_simple_extent_ndims(space));
}

H5S_sel_type HDFSget_select_type(hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_select_type", LogClass::none, H5S_SEL_ERROR, space, H5Sget_select_type(space));
}

hssize_t HDFSget_select_hyper_nblocks(hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_select_hyper_nblocks", LogClass::none, hssize_t{-1}, space,
                           H5Sget_select_hyper_nblocks(space));
}

herr_t HDFSget_select_hyper_blocklist(hid_t space, hsize_t first, hsize_t count, hsize_t* corners, const char* file,
                                      int line) {
    return GLH_HDF_WRAP_ID("HDFSget_select_hyper_blocklist", LogClass::none, herr_t{-1}, space,
                           H5Sget_select_hyper_blocklist(space, first, count, corners));
}

hssize_t HDFSget_select_elem_npoints(hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_select_elem_npoints", LogClass::none, hssize_t{-1}, space,
                           H5Sget_select_elem_npoints(space));
}

herr_t HDFSget_select_elem_pointlist(hid_t space, hsize_t first, hsize_t count, hsize_t* points, const char* file,
                                     int line) {
    return GLH_HDF_WRAP_ID("HDFSget_select_elem_pointlist", LogClass::none, herr_t{-1}, space,
                           H5Sget_select_elem_pointlist(space, first, count, points));
}

herr_t HDFSselect_window(hid_t space, hsize_t first, hsize_t count, const char* file, int line) {
    // A one-dimensional window: count elements starting at first, replacing any earlier selection,
    // with null stride and block meaning 1. For example, first 10 and count 5 selects elements 10
    // to 14.
    const hsize_t start[1] = {first};
    const hsize_t counts[1] = {count};
    return GLH_HDF_WRAP_ID("HDFSselect_window", LogClass::logged, herr_t{-1}, space,
                           H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, counts, nullptr));
}

hssize_t HDFSget_simple_extent_npoints(hid_t space, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFSget_simple_extent_npoints", LogClass::none, hssize_t{-1}, space,
                           H5Sget_simple_extent_npoints(space));
}

// ---------------------------------------------------------------- datatypes

hid_t HDFTcopyCS1(const char* file, int line) {
    H5open();
    // Returns a modifiable copy of the C string type, which HDFTset_size or HDFTset_sizeVariable
    // can then resize.
    return GLH_HDF_WRAP("HDFTcopyCS1", LogClass::logged, hid_t{-1}, H5Tcopy(H5T_C_S1));
}

herr_t HDFTset_size(hid_t type, size_t size, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFTset_size", LogClass::logged, herr_t{-1}, type, H5Tset_size(type, size));
}

herr_t HDFTset_sizeVariable(hid_t type, const char* file, int line) {
    // H5T_VARIABLE turns the string type into a variable-length string.
    return GLH_HDF_WRAP_ID("HDFTset_sizeVariable", LogClass::logged, herr_t{-1}, type,
                           H5Tset_size(type, H5T_VARIABLE));
}

hid_t HDFTarray_createNativeInt(unsigned rank, const hsize_t* dims, const char* file, int line) {
    H5open();
    // Each element of the array type is a native int, with rank dimensions taken from dims.
    return GLH_HDF_WRAP("HDFTarray_createNativeInt", LogClass::logged, hid_t{-1},
                        H5Tarray_create2(H5T_NATIVE_INT, rank, dims));
}

hid_t HDFTcreateCompound(size_t size, const char* file, int line) {
    return GLH_HDF_WRAP("HDFTcreateCompound", LogClass::logged, hid_t{-1}, H5Tcreate(H5T_COMPOUND, size));
}

herr_t HDFTinsert(hid_t compound, const char* name, size_t offset, hid_t member, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFTinsert", LogClass::logged, herr_t{-1}, compound,
                           H5Tinsert(compound, name, offset, member));
}

herr_t HDFTclose(hid_t type, const char* file, int line) {
    return GLH_HDF_CALL(glh::hdf::CallKind::close, "HDFTclose", LogClass::logged, herr_t{-1}, type, true,
                        H5Tclose(type));
}

H5T_class_t HDFTget_class(hid_t type, const char* file, int line) {
    return GLH_HDF_WRAP_ID("HDFTget_class", LogClass::logged, H5T_NO_CLASS, type, H5Tget_class(type));
}

int HDFTget_member_index(hid_t type, const char* name, const char* file, int line) {
    // A negative result means that no member has that name; it is logged as probing.
    return GLH_HDF_WRAP_ID("HDFTget_member_index", LogClass::probing, int{-1}, type, H5Tget_member_index(type, name));
}

// ---------------------------------------------------------------- library

herr_t HDFopen(const char* file, int line) {
    return GLH_HDF_WRAP("HDFopen", LogClass::logged, herr_t{-1}, H5open());
}

herr_t HDFclose(const char* file, int line) {
    // After H5close, the ids opened earlier are no longer valid.
    return GLH_HDF_WRAP("HDFclose", LogClass::logged, herr_t{-1}, H5close());
}

herr_t HDFget_libversion(unsigned* major, unsigned* minor, unsigned* release, const char* file, int line) {
    return GLH_HDF_WRAP("HDFget_libversion", LogClass::logged, herr_t{-1}, H5get_libversion(major, minor, release));
}

herr_t HDFcheck_version(const char* file, int line) {
    // Compares the header version this code was compiled with against the library loaded at run
    // time.
    return GLH_HDF_WRAP("HDFcheck_version", LogClass::logged, herr_t{-1},
                        H5check_version(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE));
}

herr_t HDFEget_auto(H5E_auto2_t* handler, void** data, const char* file, int line) {
    // Reads the version-2 automatic handler of the default error stack; ErrorPrintingOff also
    // handles version-1 handlers.
    return GLH_HDF_WRAP("HDFEget_auto", LogClass::logged, herr_t{-1}, H5Eget_auto2(H5E_DEFAULT, handler, data));
}

herr_t HDFEset_auto(H5E_auto2_t handler, void* data, const char* file, int line) {
    // Installs a version-2 handler on the default error stack; a null handler turns automatic
    // printing off.
    return GLH_HDF_WRAP("HDFEset_auto", LogClass::logged, herr_t{-1}, H5Eset_auto2(H5E_DEFAULT, handler, data));
}
