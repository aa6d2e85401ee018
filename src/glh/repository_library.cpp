/*
 * Starts and stops HDF5 with the load and unload of the code that holds it, and keeps the
 * process-wide state in a heap object made on first use. Handles are opened top down: a file,
 * whose File_Header must match the record layout, then a repository found by tag and set number,
 * then a library by name. Each child copies its parent's file id and write flag and does not own
 * them, so a parent must stay open while its children are open. Closing a repository or library
 * writes its header back when the file is writable, and then closes its ids. Name listing walks a
 * group's links and falls back to fetching each name by position.
 */
#include "glh/repository_library.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "config/environment.h"
#include "config/profile.h"
#include "glh/header_attributes.h"
#include "glh/storage_errors.h"
#include "hdf/hdf_access.h"
#include "util/text_utils.h"

namespace glh {

namespace {

// Process-wide state of the repository library. Created on first use (at
// the library load) and destroyed by the unload hook after HDF5 is stopped:
// a static object would already be gone when that hook runs at exit.
// Touched only under the reader mutex (or at load and unload).
struct RepositoryLibraryState {
    // Guards glh_lib_open and glh_lib_close, so a second call of either returns 0 and does
    // nothing.
    bool started = false;
    // The id built by build_record_type at start; -1 while HDF5 is stopped.
    hid_t record_type = -1;
    // HDF5's automatic error handler and its data, as they were before glh_lib_open turned the
    // handler off.
    H5E_auto2_t saved_handler = nullptr;
    void* saved_handler_data = nullptr;
    // Filled by add_error and cleared at each start and stop, so it holds only what happened since
    // the last of these.
    std::vector<std::string> errors;
};

// Null before first use and after glh_lib_release_state; lib_state makes a fresh, unstarted state
// if anything touches it again.
RepositoryLibraryState* library_state = nullptr;

// Every function that uses the state goes through here. After a release, a call therefore finds
// started false and a -1 record type, not a dangling pointer.
RepositoryLibraryState& lib_state() {
    if (library_state == nullptr) library_state = new RepositoryLibraryState;
    return *library_state;
}

// The try covers lib_state's allocation as well as the push, so a failure of either loses only
// this message.
void add_error(std::string message) {
    try {
        lib_state().errors.push_back(std::move(message));
    } catch (...) {
        // A message that cannot be stored is dropped.
    }
}

// Decides whether a repository or library close writes its header back, from what the access layer
// says of the file id and the handle's write flag.
bool read_only(hid_t file_id, int write_flag) { return HDFintentReadOnly(file_id, write_flag, GLH_HERE); }

// Closing the last file opened for writing restarts HDF5, which releases
// everything the writes left cached.
void restart_hdf5() {
    // glh_lib_close sets started to false, so the open that follows runs in full: it installs the
    // hooks again, rebuilds the record type and clears the error list.
    glh_lib_close();
    glh_lib_open();
}

// HDF5 is started when the program or shared library that holds this code
// is loaded and stopped when it is unloaded (the ELF constructor and
// destructor stand for the load and unload notifications). They live here,
// beside what they call, so that every program that uses the repository
// library links them.
__attribute__((constructor)) void on_library_load() { glh_lib_open(); }

// HDF5 is stopped while the state still exists, because glh_lib_close reads it; only then is the
// state deleted.
__attribute__((destructor)) void on_library_unload() {
    glh_lib_close();
    glh_lib_release_state();
}

}  // namespace

// ---------------------------------------------------------------- start and stop

int glh_lib_open() {
    RepositoryLibraryState& state = lib_state();
    if (state.started) return 0;
    try {
        // The hooks are installed before HDF5 starts, so the access layer can already call the
        // restart and rebuild the record type.
        hdf::set_hooks(hdf::LayerHooks{restart_hdf5, build_record_type});
        // When HDF5 fails to start, started stays false and 0 is returned, the same as for an
        // earlier start. A later call tries again.
        if (HDFopen(GLH_HERE) < 0) return 0;
        state.record_type = build_record_type(GLH_HERE);
        // The handler is saved before it is cleared; HDFEset_auto with null turns off HDF5's
        // automatic printing of errors.
        HDFEget_auto(&state.saved_handler, &state.saved_handler_data, GLH_HERE);
        HDFEset_auto(nullptr, nullptr, GLH_HERE);
        // Set only after every step has succeeded. An exception before this point leaves the
        // library unstarted and returns 0.
        state.started = true;
        state.errors.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

int glh_lib_close() {
    RepositoryLibraryState& state = lib_state();
    if (!state.started) return 0;
    try {
        // Stopping HDF5 closes every id, the record type included.
        HDFclose(GLH_HERE);
        // The old record type id is no longer valid once HDF5 has stopped, so glh_record_type
        // reports -1 until the next start.
        state.record_type = -1;
        state.started = false;
        state.errors.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

bool glh_lib_started() { return lib_state().started; }

// Leaves library_state null, so glh_lib_started after this allocates a new state and reports
// false.
void glh_lib_release_state() {
    delete library_state;
    library_state = nullptr;
    hdf::release_state();
    // What the storage diagnostics read: a library unloaded by dlclose
    // would otherwise leave it behind.
    release_environment_state();
    release_profile_state();
}

// Valid only between glh_lib_open and glh_lib_close; -1 otherwise.
hid_t glh_record_type() { return lib_state().record_type; }

// A reference into the state; it dangles after glh_lib_release_state.
const std::vector<std::string>& glh_error_list() { return lib_state().errors; }

// ---------------------------------------------------------------- files

namespace {

bool path_exists(const char* path) {
    // The error_code overload does not throw: a path that cannot be checked counts as absent.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

Result<glh_file_ptr> glh_open_file(const char* path, const char* mode) {
    // A null or empty path is refused before HDF5 is touched.
    if (path == nullptr || *path == '\0') return Error{Status::not_found, "no file name given"};
    return catching_faults<glh_file_ptr>([&]() -> Result<glh_file_ptr> {
        HDFcheck_version(GLH_HERE);
        // The match is exact and case-sensitive, so "read_write" or "READ_WRITE " opens the file
        // read-only.
        const bool writable = mode != nullptr && std::string_view(mode) == "READ_WRITE";

        // When the property list cannot be made, the file is opened with H5P_DEFAULT and the sieve
        // buffer keeps its default size.
        PlistId access(HDFdenseStorageProperty(GLH_HERE));
        // Index keys select scattered records; reading them without the sieve
        // buffer is several times faster.
        if (access) HDFPset_sieve_buf_size(access.get(), 0, GLH_HERE);
        FileId id(HDFFopen(path, writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, access ? access.get() : H5P_DEFAULT,
                           GLH_HERE));
        // HDF5 ids are positive, so 0 and negative values both mean the open failed.
        if (id.get() < 1) {
            // The invalid id is released, not closed, so the FileId does not try to close it.
            id.release();
            Error error = hdf5_error(Status::not_glh_file, "cannot open file " + std::string(path));
            // The path decides the status: a missing path gives not_found, and a path that exists
            // but will not open gives not_glh_file.
            if (!path_exists(path)) error.status = Status::not_found;
            add_error("Failed to open file: " + std::string(path));
            return error;
        }

        auto file = std::make_unique<glh_file>();
        file->path = path;
        file->write_flag = writable ? 1 : 0;
        const std::string context = "file " + file->path;

        // On a failure from here on the FileId closes the file.
        Result<std::vector<int>> header = Error{Status::damaged, {}};
        {
            // The root group sits in its own block, so it is closed before the file id moves into
            // the handle.
            GroupId root(HDFGopen(id.get(), "/", GLH_HERE));
            if (!root) return hdf5_error(Status::damaged, context + ": the root group cannot be opened");
            header = read_int_attribute(root.get(), kFileHeaderName, kFileHeaderSize);
        }
        if (!header) {
            Error error = in_context(context, header.error());
            // An HDF5 file without the header is some other HDF5 file.
            if (error.status == Status::not_found) error.status = Status::not_glh_file;
            return error;
        }
        // Elements 1 and 2 of the header must equal the layout's record sizes. A file written with
        // other sizes is refused as not a GLH file, even when HDF5 reads it.
        if ((*header)[1] != kRecordIntegers || (*header)[2] != kRecordTextBytes) {
            add_error("Invalid GLB Record size in file header");
            return Error{Status::not_glh_file, context + ": File_Header gives records of " +
                                                   std::to_string((*header)[1]) + " integers and " +
                                                   std::to_string((*header)[2]) + " text bytes, not " +
                                                   std::to_string(kRecordIntegers) + " and " +
                                                   std::to_string(kRecordTextBytes)};
        }
        file->header_value = (*header)[0];
        // The id moves into the handle only at the end, so every earlier return closes the file
        // through the FileId destructor.
        file->id = std::move(id);
        return file;
    });
}

herr_t glh_close_file(glh_file_ptr& file) {
    if (!file) return 0;
    // For a borrowed handle, reset runs ~glh_file, which releases the id without closing it, and
    // the session's file stays open.
    if (file->borrowed) {
        file.reset();
        return 0;
    }
    // Gives the close result; the handle is cleared whether the close succeeded or not.
    herr_t result = file->id.close();
    file.reset();
    return result;
}

// ---------------------------------------------------------------- repositories

Result<glh_repository_ptr> glh_find_repository(std::string_view tag, int set_number, const glh_file* file) {
    if (file == nullptr || !file->id) return Error{Status::not_found, "no open file given"};
    return catching_faults<glh_repository_ptr>([&]() -> Result<glh_repository_ptr> {
        // A negative type means no repository type has this tag.
        const int type = glh_repository_type(tag);
        if (type < 0) return Error{Status::not_found, "no repository type has the tag \"" + std::string(tag) + "\""};
        std::string group_name = repository_group_name(type, set_number);
        GroupId group(HDFGopen(file->file_id(), group_name.c_str(), GLH_HERE));
        if (!group) {
            Error error = hdf5_error(Status::damaged, "file " + file->path + ": " + group_name + " cannot be opened");
            // Only a link that is known to be missing gives not_found. When the lookup itself
            // fails (negative), the damaged error with HDF5's reason stands.
            if (HDFLexists(file->file_id(), group_name.c_str(), GLH_HERE) == 0) {
                error = Error{Status::not_found, "file " + file->path + " has no " + group_name};
            }
            return error;
        }

        auto repository = std::make_unique<glh_repository>();
        repository->group_name = std::move(group_name);
        repository->type = type;
        // The file id is copied, not owned: the file must stay open until the repository is
        // closed.
        repository->file_id = file->file_id();
        repository->write_flag = file->write_flag;
        // Without a readable header the repository still opens, with value 0.
        if (auto header = read_int_attribute(group.get(), kRepositoryHeaderName, kRepositoryHeaderSize)) {
            repository->header_value = (*header)[0];
        }
        repository->group = std::move(group);
        return repository;
    });
}

herr_t glh_repository::close() {
    // A repository with no open group returns 0 and writes nothing.
    if (!group) return 0;
    if (!read_only(file_id, write_flag)) {
        write_int_attribute(group.get(), kRepositoryHeaderName, {header_value, type});
    }
    // Returns the result of closing the group; the result of the header write does not change it.
    return group.close();
}

// A repository dropped without glh_close_repository is still written back and closed.
glh_repository::~glh_repository() { close(); }

herr_t glh_close_repository(glh_repository_ptr& repository) {
    if (!repository) return 0;
    herr_t result = repository->close();
    repository.reset();
    return result;
}

// ---------------------------------------------------------------- libraries

namespace {

// A part of a library that is missing or cannot be opened: missing when the
// link is not there, otherwise what HDF5 said when opening it failed.
Error library_part_error(const std::string& context, hid_t parent, const char* part) {
    // Both outcomes are damaged, because the library itself exists; only the message differs. A
    // lookup that fails (negative) keeps HDF5's reason.
    Error error = hdf5_error(Status::damaged, context + ": " + part + " cannot be opened");
    if (HDFLexists(parent, part, GLH_HERE) == 0) error = Error{Status::damaged, context + ": " + part + " missing"};
    return error;
}

}  // namespace

Result<glh_library_ptr> glh_open_library(std::string_view name, const glh_repository* repository) {
    if (repository == nullptr || !repository->group) return Error{Status::not_found, "no open repository given"};
    if (name.empty()) return Error{Status::not_found, "no library name given"};
    return catching_faults<glh_library_ptr>([&]() -> Result<glh_library_ptr> {
        // The stored form of the name is used for the lookup, the messages and the handle.
        std::string stored = library_group_name(name);
        const std::string context = "library " + stored;
        const hid_t repo_group = repository->group.get();
        // Existence is checked first, so a missing library gives not_found rather than damaged.
        const htri_t exists = HDFLexists(repo_group, stored.c_str(), GLH_HERE);
        if (exists < 0) return hdf5_error(Status::damaged, context + " cannot be looked up");
        if (exists == 0) return Error{Status::not_found, repository->group_name + " has no " + context};
        GroupId group(HDFGopen(repo_group, stored.c_str(), GLH_HERE));
        if (!group) return hdf5_error(Status::damaged, context + " cannot be opened");

        auto library = std::make_unique<glh_library>();
        library->name = std::move(stored);
        library->type = repository->type;
        library->file_id = repository->file_id;
        library->write_flag = repository->write_flag;
        // A copy of the repository's group id, not owned: the repository must outlive the library.
        library->repository_group = repo_group;
        library->group = std::move(group);
        const hid_t lib_group = library->group.get();
        // A library that fails to open is closed without writing its header:
        // nothing was read from it that could be written back.
        auto fail = [&library](Error error) -> Result<glh_library_ptr> {
            library->write_flag = 0;
            return error;
        };
        const bool doc = library->type == kRepoDOC;
        const bool dyn = library->type == kRepoDYN;

        if (dyn) {
            auto open_optional_group = [&](const char* group_name) {
                // An optional group counts as absent both when its link is missing and when the
                // lookup fails (negative).
                if (HDFLexists(lib_group, group_name, GLH_HERE) >= 1) {
                    return GroupId(HDFGopen(lib_group, group_name, GLH_HERE));
                }
                return GroupId();
            };
            // Gives one DatasetId per name, in the order of the names, with -1 when the parent
            // group is absent. Each vector therefore keeps the length and positions of its name
            // list.
            auto open_datasets = [](const GroupId& parent, auto& names, std::vector<DatasetId>& out) {
                for (const char* dataset_name : names) {
                    out.emplace_back(parent ? HDFDopen(parent.get(), dataset_name, GLH_HERE) : -1);
                }
            };
            library->workfiles = open_optional_group(kWorkfilesGroupName);
            library->coverage = open_optional_group(kCoverageGroupName);
            open_datasets(library->workfiles, kWorkfileDatasets, library->workfile_datasets);
            open_datasets(library->coverage, kCoverageDatasets, library->coverage_datasets);
        }

        const char* dataset_name = doc ? kDocumentDatasetName : kRecordDatasetName;
        library->records = DatasetId(HDFDopen(lib_group, dataset_name, GLH_HERE));
        // Only libraries that are neither DOC nor DYN need their record dataset; those two kinds
        // may open with records empty.
        if (!library->records && !doc && !dyn) return fail(library_part_error(context, lib_group, dataset_name));

        auto header = read_int_attribute(lib_group, kLibraryHeaderName, kLibraryHeaderSize);
        if (!header) {
            Error error = in_context(context, header.error());
            // The library is known to exist, so a missing header here means damage, not absence.
            if (error.status == Status::not_found) error.status = Status::damaged;
            return fail(std::move(error));
        }
        // The mapping is element 0 to records_in_use, 1–5 to header_values[0..4], 6 to entry_count
        // and 7 to header_values[5]. For example, {a,b,c,d,e,f,g,h} gives records_in_use a,
        // header_values {b,c,d,e,f,h} and entry_count g; close writes them back in that element
        // order.
        library->records_in_use = (*header)[0];
        for (int i = 1; i <= 5; ++i) library->header_values[i - 1] = (*header)[i];
        library->header_values[5] = (*header)[7];
        library->entry_count = (*header)[6];

        // Header counts that differ: the records must be readable. They are
        // checked without decoding texts or holding the dataset.
        if (!doc && !dyn && library->records_in_use != library->entry_count) {
            auto checked = glh_check_records(*library);
            if (!checked) return fail(checked.error());
        }
        return library;
    });
}

void glh_library::close() {
    // The header is written only when the group is open and the file is writable, in the order it
    // was read at open.
    if (group && !read_only(file_id, write_flag)) {
        write_int_attribute(group.get(), kLibraryHeaderName,
                            {records_in_use, header_values[0], header_values[1], header_values[2], header_values[3],
                             header_values[4], entry_count, header_values[5]});
    }
    // Children are closed before the library group: the index ids, then the datasets, then the
    // optional groups, and the group itself last.
    index_cache.clear();
    index_root.close();
    records.close();
    coverage_datasets.clear();
    workfile_datasets.clear();
    coverage.close();
    workfiles.close();
    group.close();
}

glh_library::~glh_library() { close(); }

int glh_close_library(glh_library_ptr& library) {
    // The destructor does the close, so this always returns 0.
    library.reset();
    return 0;
}

// ---------------------------------------------------------------- names

namespace {

struct NameVisit {
    std::vector<std::string>* names;
    // The link count taken before iteration; no more names than this are collected.
    std::size_t capacity;
};

herr_t copy_link_name(hid_t, const char* name, const H5L_info_t*, void* data) {
    auto* visit = static_cast<NameVisit*>(data);
    // Returning -1 stops the iteration as failed. This happens when there are more links than
    // counted, or when storing a name throws; glh_find_handle_names then falls back to fetching
    // names by position.
    if (visit->names->size() >= visit->capacity) return -1;
    try {
        visit->names->emplace_back(name);
    } catch (...) {
        return -1;
    }
    return 0;
}

}  // namespace

Result<std::vector<std::string>> glh_find_handle_names(hid_t group) {
    return catching_faults<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> {
        hsize_t count = 0;
        if (HDFGget_num_objs(group, &count, GLH_HERE) < 0) {
            return hdf5_error(Status::damaged, "the links of the group cannot be counted");
        }
        std::vector<std::string> names;
        // An empty group is a success with an empty list.
        if (count == 0) return names;
        names.reserve(static_cast<std::size_t>(count));
        NameVisit visit{&names, static_cast<std::size_t>(count)};
        if (HDFLiterateEx(group, false, 1, copy_link_name, &visit, GLH_HERE) >= 0) return names;

        // Iteration failed: fetch the names one by one by position.
        names.clear();
        for (hsize_t i = 0; i < count; ++i) {
            // Asked first with no buffer, the call gives the name's length. The buffer then takes
            // length + 1 bytes for the terminating null and is trimmed back: "Lib" gives 3, a
            // buffer of 4, then a name of 3.
            ssize_t length = HDFGget_objname_by_idx(group, i, nullptr, 0, GLH_HERE);
            if (length < 0) return hdf5_error(Status::damaged, "link " + std::to_string(i) + " has no readable name");
            std::string name(static_cast<std::size_t>(length) + 1, '\0');
            if (HDFGget_objname_by_idx(group, i, name.data(), name.size(), GLH_HERE) < 0) {
                return hdf5_error(Status::damaged, "link " + std::to_string(i) + " has no readable name");
            }
            name.resize(static_cast<std::size_t>(length));
            names.push_back(std::move(name));
        }
        return names;
    });
}

Result<std::vector<std::string>> glh_find_library_names_numnames(const glh_repository& repository) {
    if (!repository.group) return Error{Status::not_found, "no open repository given"};
    auto names = glh_find_handle_names(repository.group.get());
    // Adds the repository group name to the reason.
    if (!names) return in_context(repository.group_name, names.error());
    return names;
}

Result<std::vector<std::string>> glh_find_library_names(const glh_repository& repository, const char* filter) {
    auto names = glh_find_library_names_numnames(repository);
    if (!names) return names;
    return catching_faults<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> {
        std::vector<std::string>& kept = names.value();
        // With a null filter every name is kept, so only an empty repository fails.
        if (filter != nullptr) {
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [&](const std::string& name) {
                                          return find_text(name.c_str(), filter, false) == nullptr;
                                      }),
                       kept.end());
        }
        if (!kept.empty()) return std::move(kept);
        // An empty filter string gets the no-libraries message, not the filter message.
        if (filter != nullptr && *filter != '\0') {
            return Error{Status::not_found,
                         "no library name of " + repository.group_name + " contains \"" + filter + "\""};
        }
        return Error{Status::not_found, repository.group_name + " has no libraries"};
    });
}

Result<long long> glh_repository_object_count(const glh_repository& repository) {
    // The failure carries -1, the value this count has always given on failure.
    if (!repository.group) return {Error{Status::not_found, "no open repository given"}, -1};
    hsize_t count = 0;
    if (HDFGget_num_objs(repository.group.get(), &count, GLH_HERE) < 0) {
        return {hdf5_error(Status::damaged, "the links of " + repository.group_name + " cannot be counted"), -1};
    }
    return static_cast<long long>(count);
}

}  // namespace glh
