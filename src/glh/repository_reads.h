// What the reads of records, index keys and dictionary keys
// (repository_reads.cpp) share with the one-pass read of an index
// (index_pass.cpp): the bound of one read, the reader of record blocks, the
// windows of record integers, following the reference of a key, and the key
// group of an index. Used inside the glh layer only.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glh/glh_entries.h"
#include "glh/glh_layout.h"
#include "glh/glh_result.h"
#include "glh/repository_library.h"
#include "glh/storage_errors.h"
#include "hdf/hdf_handle.h"

namespace glh::reads {

// Whole datasets and key selections are read into one block whose size stays
// below this bound.
constexpr std::uint64_t kMaxReadBytes = (std::uint64_t{1} << 32) - 32;

// Records read per window of a pass over a record dataset.
constexpr hsize_t kWindowRecords = 4096;

// "1 record", "2 records".
std::string records_text(std::uint64_t count);

// More records than one read into one block takes.
Error too_many_for_one_read(std::uint64_t count);

// The name HDF5 knows an object by ("/GLQ_Repository/lib/GL_Records"), or
// "the dataset" when it has none.
std::string object_name(hid_t object);

// Records are read by member names into the memory record type. A member the
// stored type lacks would be left as it was in the memory block, so only a
// compound with both members is read at all.
std::optional<Error> check_stored_record_type(hid_t dataset);

// What the reads of one operation share: the record block, a transfer list
// carrying reusable conversion buffers, and the record type.
class RecordReader {
public:
    RecordReader();

    // Reads `count` records selected by `file_space` (H5S_ALL for the whole
    // dataset) into the block.
    Result<const glh_record*> read(hid_t dataset, hid_t file_space, std::uint64_t count);

private:
    PlistId transfer_;
    std::unique_ptr<unsigned char[]> conversion_;
    std::unique_ptr<unsigned char[]> background_;
    std::vector<glh_record> block_;
    std::size_t used_ = 0;  // records of the block that reads have written
};

// Reads the integers of a one-dimensional record dataset a window of
// records at a time into one reused buffer: a memory type of the "fields"
// member alone, so the texts are never copied out of the conversion buffer.
class FieldWindows {
public:
    // Records first to first + count - 1 (at most kWindowRecords) of the
    // dataset, whose dataspace `space`'s selection this changes. Null on
    // failure.
    const glh_record_fields* read(hid_t dataset, hid_t space, hsize_t first, hsize_t count);

private:
    DatatypeId fields_type_;
    PlistId transfer_;
    std::unique_ptr<unsigned char[]> conversion_;
    std::unique_ptr<unsigned char[]> background_;
    std::vector<glh_record_fields> window_;
    DataspaceId window_space_;
    hsize_t window_records_ = 0;
};

// What one key attribute of a "By_Name" group refers to: the dataset its
// reference names, the region selected in it and the number of records
// selected.
struct KeyTarget {
    DatasetId dataset;
    DataspaceId region;
    std::uint64_t selected = 0;
};

// Counts the records a resolved key selects: the reason when they cannot be
// counted or are more than a key may select.
std::optional<Error> count_selection(KeyTarget& target);

// Follows the reference of one key; `info` is what an attribute iteration
// gives about it (or null). Without `counted` the number of records
// selected is left for the caller (count_selection). Reasons do not name the
// key; the callers put it in front.
Result<KeyTarget> resolve_key(hid_t key_group, const char* key, const H5A_info_t* info = nullptr,
                              bool counted = true);

// Reads the records a resolved key selects.
Result<glh_entry_slots> read_key_records(const KeyTarget& target, RecordReader& reader);

// The dataspace of a library's record dataset and its number of records:
// one dimension and at least one record, or the reason why not.
Result<std::pair<DataspaceId, hsize_t>> record_space(const glh_library& library, const std::string& context);

// The "By_Name" group of an index, opened on first use and cached in the
// library handle. Never creates anything. Failure value -1.
Result<hid_t> index_key_group(glh_library& library, const char* index_name);

// The number of keys of an index's key group: at least one, or the reason.
Result<int> key_count(hid_t key_group, const std::string& context);

// The visit of one key in an attribute iteration: a key without a name, or
// one whose body gives a reason or throws, ends the iteration with that
// reason kept in `failure`.
template <class Body>
herr_t visit_key(const char* name, std::optional<Error>& failure, Body body) {
    try {
        if (name == nullptr || *name == '\0') {
            failure = Error{Status::damaged, "a key without a name"};
            return -1;
        }
        if (std::optional<Error> error = body()) {
            failure = in_context("key " + std::string(name), std::move(*error));
            return -1;
        }
    } catch (const std::bad_alloc&) {
        failure = Error{Status::no_memory, "out of memory"};
        return -1;
    } catch (...) {
        failure = Error{Status::hdf5_failure, "fault"};
        return -1;
    }
    return 0;
}

}  // namespace glh::reads
