// The repository library: the only code that opens GLH files. It starts and
// stops HDF5 for the process, opens files, finds repositories by tag and set
// number, opens libraries by name, lists names, and reads records, indexes
// and dictionary keys into plain lists.
//
// Handles are owned through std::unique_ptr; a handle that goes out of
// scope is closed as its close operation would close it. Close a library
// before its repository and a repository before its file.
//
// Opening and reading operations give a Result (glh_result.h): the handle or
// list, or an Error whose reason names what failed ("cannot open file X:
// <HDF5's reason>", "library L: Library_Header missing", "index Functions of
// library L: key K: reference names a group, not a dataset"). A failed Result
// holds the failure value these operations always gave: a null handle or
// list, an empty name list, -1 for a count.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "glh/glh_entries.h"
#include "glh/glh_layout.h"
#include "glh/glh_result.h"
#include "hdf/hdf_handle.h"

namespace glh {

struct glh_file {
    std::string path;
    FileId id;
    int write_flag = 0;    // 1 opened for writing, 0 read-only
    int header_value = 0;  // File_Header element 0
    // A handle on a file a session holds open (glh_session.h): closing it
    // leaves the file open.
    bool borrowed = false;

    hid_t file_id() const { return id.get(); }

    glh_file() = default;
    glh_file(const glh_file&) = delete;
    glh_file& operator=(const glh_file&) = delete;
    ~glh_file() {
        if (borrowed) id.release();
    }
};

struct glh_repository {
    std::string group_name;
    int type = -1;
    GroupId group;
    hid_t file_id = -1;
    int write_flag = 0;
    int header_value = 0;  // Repository_Header element 0

    ~glh_repository();
    // Writes the header back (writable files only) and closes the group.
    herr_t close();
};

struct glh_library {
    // Ids of one index used so far: its group and its "By_Name" group.
    struct IndexIds {
        GroupId index;
        GroupId by_name;
    };

    std::string name;        // as stored, after the name conversion
    int header_values[6]{};  // Library_Header elements 1 to 5 and 7
    int type = -1;
    hid_t file_id = -1;
    int write_flag = 0;
    hid_t repository_group = -1;
    GroupId group;
    DatasetId records;     // "GL_Records", or "Document" in a DOC library
    GroupId index_root;    // "Index", opened on first use
    int records_in_use = 0;  // Library_Header element 0
    int entry_count = 0;     // Library_Header element 6
    std::map<std::string, IndexIds, std::less<>> index_cache;
    GroupId workfiles;
    GroupId coverage;
    std::vector<DatasetId> workfile_datasets;  // -1 where absent
    std::vector<DatasetId> coverage_datasets;

    ~glh_library();
    // Writes the header back (writable files only) and closes every id.
    void close();
};

using glh_file_ptr = std::unique_ptr<glh_file>;
using glh_repository_ptr = std::unique_ptr<glh_repository>;
using glh_library_ptr = std::unique_ptr<glh_library>;

// Starts HDF5 for the process: 1 when it started it, 0 when already started.
int glh_lib_open();
// Stops HDF5: 1 when it stopped it, 0 when it was not started.
int glh_lib_close();
bool glh_lib_started();
// Releases the process-wide state, the access layer's and the profile's
// and environment's included; only for the unload hook, after
// glh_lib_close.
void glh_lib_release_state();
// The shared memory record type (valid while the library is started).
hid_t glh_record_type();
// Messages of the storage layer since HDF5 was last started or stopped.
const std::vector<std::string>& glh_error_list();

// Opens a file: for writing when the mode is exactly "READ_WRITE", read-only
// for anything else. Fails when HDF5 cannot open it (not_found when there is
// no such file, not_glh_file otherwise) or its File_Header is missing or
// wrong (not_glh_file) or unreadable (damaged).
Result<glh_file_ptr> glh_open_file(const char* path, const char* mode);
// Closes the file and clears the handle; the close result (negative on
// failure, 0 when no handle was given).
herr_t glh_close_file(glh_file_ptr& file);

Result<glh_repository_ptr> glh_find_repository(std::string_view tag, int set_number, const glh_file* file);
herr_t glh_close_repository(glh_repository_ptr& repository);

Result<glh_library_ptr> glh_open_library(std::string_view name, const glh_repository* repository);
int glh_close_library(glh_library_ptr& library);

// Names of the links of a group, in increasing name order; empty when the
// group is empty (ok) or cannot be read (failed).
Result<std::vector<std::string>> glh_find_handle_names(hid_t group);
Result<std::vector<std::string>> glh_find_library_names_numnames(const glh_repository& repository);
// Library names, keeping only those containing the filter (any case) when
// one is given; fails with not_found when no name is left.
Result<std::vector<std::string>> glh_find_library_names(const glh_repository& repository,
                                                        const char* filter = nullptr);
// Number of links in the repository group; failure value -1.
Result<long long> glh_repository_object_count(const glh_repository& repository);

// All entries of the library's record dataset ("Everything", kind 1).
Result<std::unique_ptr<glh_entry_list>> glh_read_records(glh_library& library);
// Whether glh_read_records would read the library's records, found out
// without holding them: their integers are read a window at a time and
// nothing of them is kept. The number of slots of the list it would give, or
// the reason it would fail.
Result<std::size_t> glh_check_records(glh_library& library);

// Which entries a visit of a library's records decodes and hands on, by the
// kind of the entry (field 3 of its head; 0 for an entry over the span
// maximum, which glh_read_records gives as all zero). Empty: every entry.
using EntryKindFilter = std::function<bool(std::int32_t kind)>;

// The order in which a visit hands the entries on: slot order, or its
// reverse.
enum class VisitOrder { forward, backward };

// The entries glh_read_records would give (the filled slots), handed one at
// a time to `visit` in slot order or its reverse, without ever holding more
// than a window of a few thousand records: a first pass reads the records'
// integers a window at a time and finds out what glh_read_records would
// find wrong before anything is handed on; a second reads, with their
// texts, only the windows that hold entries `wanted` accepts, and decodes
// only those entries. Entries of other kinds are passed over without being
// decoded. How many entries there were and how many were handed on, or the
// reason glh_read_records would give; a window that the first pass read but
// the second cannot read fails the visit after the entries before it were
// handed on.
struct RecordVisitCounts {
    std::size_t entries = 0;    // the filled slots of glh_read_records's list, of every kind
    std::size_t handed_on = 0;  // those `wanted` accepted
};
Result<RecordVisitCounts> glh_visit_records(glh_library& library, const EntryKindFilter& wanted,
                                      const std::function<void(glh_entry&)>& visit,
                                      VisitOrder order = VisitOrder::forward);
// One list per key of the named index, in creation order. Any key that
// cannot be read fails the whole index.
Result<std::unique_ptr<glh_index_lists>> glh_read_index(glh_library& library, const char* index_name, int list_kind);
// Key and value texts of the entries of one "Dictionary" key.
Result<std::unique_ptr<glh_key_value_list>> glh_dictionary_lookup(const char* key, glh_library& library);
// The entries of one "Dictionary" key of a library named by path.
Result<std::unique_ptr<glh_entry_list>> glh_dictionary_lookup_path(const glh_file& file, std::string_view tag,
                                                                   std::string_view library_name, const char* key);

}  // namespace glh
