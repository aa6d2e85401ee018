// Reading records, index keys and dictionary keys of an open library.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "glh/repository_library.h"
#include "glh/storage_errors.h"
#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"

namespace glh {

namespace {

// Whole datasets and key selections are read into one block whose size stays
// below this bound.
constexpr std::uint64_t kMaxReadBytes = (std::uint64_t{1} << 32) - 32;

// Conversion buffers given to HDF5 for reads whose stored record type differs
// from the memory type; without them HDF5 allocates and clears new ones on
// every read.
constexpr std::size_t kConversionBufferBytes = std::size_t{1} << 20;

std::string records_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// More records than one read into one block takes.
Error too_many_for_one_read(std::uint64_t count) {
    return Error{Status::no_memory, records_text(count) + " are more than one read takes (" +
                                        std::to_string(kMaxReadBytes / kRecordBytes) + ")"};
}

// The name HDF5 knows an object by ("/GLQ_Repository/lib/GL_Records"), or
// "the dataset" when it has none.
std::string object_name(hid_t object) {
    char name[256] = "";
    const ssize_t length = HDFIget_name(object, name, sizeof name, GLH_HERE);
    if (length <= 0) return "the dataset";
    return std::string("dataset ") + name + (static_cast<std::size_t>(length) >= sizeof name ? "..." : "");
}

// Records are read by member names into the memory record type. A member the
// stored type lacks would be left as it was in the memory block, so only a
// compound with both members is read at all.
std::optional<Error> check_stored_record_type(hid_t dataset) {
    DatatypeId stored(HDFDget_type(dataset, GLH_HERE));
    if (!stored) return hdf5_error(Status::damaged, object_name(dataset) + ": its type cannot be read");
    if (HDFTget_class(stored.get(), GLH_HERE) != H5T_COMPOUND) {
        return Error{Status::damaged, object_name(dataset) + " does not hold records (not a compound type)"};
    }
    for (const char* member : {kRecordFieldsMember, kRecordNameMember}) {
        if (HDFTget_member_index(stored.get(), member, GLH_HERE) < 0) {
            return Error{Status::damaged,
                         object_name(dataset) + " does not hold records (no \"" + member + "\" member)"};
        }
    }
    return std::nullopt;
}

// What the reads of one operation share: the record block, a transfer list
// carrying reusable conversion buffers, and the record type.
class RecordReader {
public:
    RecordReader() : transfer_(HDFPcreateTransfer(GLH_HERE)) {
        if (transfer_) {
            try {
                // Left uninitialised: HDF5 writes them before it reads them.
                conversion_.reset(new unsigned char[kConversionBufferBytes]);
                background_.reset(new unsigned char[kConversionBufferBytes]);
                if (HDFPset_buffer(transfer_.get(), kConversionBufferBytes, conversion_.get(), background_.get(),
                                   GLH_HERE) < 0) {
                    transfer_.close();
                }
            } catch (...) {
                transfer_.close();
            }
        }
    }

    // Reads `count` records selected by `file_space` (H5S_ALL for the whole
    // dataset) into the block.
    Result<const glh_record*> read(hid_t dataset, hid_t file_space, std::uint64_t count) {
        if (count > kMaxReadBytes / kRecordBytes) return {too_many_for_one_read(count), nullptr};
        if (auto wrong_type = check_stored_record_type(dataset)) return {std::move(*wrong_type), nullptr};
        try {
            if (block_.size() < count) block_.resize(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            return {Error{Status::no_memory, "out of memory reading " + records_text(count)}, nullptr};
        }
        // An entry is built only from what this read wrote: the part of the
        // block that an earlier read filled is cleared first (what lies
        // beyond it is still as the resize cleared it).
        const auto size = static_cast<std::size_t>(count);
        std::memset(static_cast<void*>(block_.data()), 0, std::min(size, used_) * sizeof(glh_record));
        used_ = std::max(used_, size);
        const hsize_t dims[1] = {static_cast<hsize_t>(count)};
        DataspaceId memory(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
        if (!memory) {
            return {hdf5_error(Status::hdf5_failure, "no memory space for " + records_text(count)), nullptr};
        }
        const hid_t transfer = transfer_ ? transfer_.get() : H5P_DEFAULT;
        if (HDFDreadRetry(dataset, glh_record_type(), memory.get(), file_space, transfer, block_.data(), GLH_HERE) <
            0) {
            return {hdf5_error(Status::damaged, records_text(count) + " cannot be read"), nullptr};
        }
        const glh_record* records = block_.data();
        return records;
    }

private:
    PlistId transfer_;
    std::unique_ptr<unsigned char[]> conversion_;
    std::unique_ptr<unsigned char[]> background_;
    std::vector<glh_record> block_;
    std::size_t used_ = 0;  // records of the block that reads have written
};

// Entries of a run of records just read.
Result<glh_entry_slots> decode(const glh_record* records, std::uint64_t count,
                               std::optional<std::int64_t> records_in_use = std::nullopt) {
    try {
        std::size_t failed_at = 0;
        auto slots = decode_records(records, static_cast<std::size_t>(count), records_in_use, &failed_at);
        if (!slots) {
            return Error{Status::damaged, "the entry at record " + std::to_string(failed_at) +
                                              " runs past the last of " + records_text(count)};
        }
        return std::move(*slots);
    } catch (const std::bad_alloc&) {
        return Error{Status::no_memory, "out of memory reading " + records_text(count)};
    }
}

const char* object_kind_text(H5I_type_t kind) {
    switch (kind) {
        case H5I_GROUP:
            return "a group";
        case H5I_DATATYPE:
            return "a named datatype";
        case H5I_DATASET:
            return "a dataset";
        default:
            return "an object of another kind";
    }
}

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
std::optional<Error> count_selection(KeyTarget& target) {
    const hssize_t selected = HDFSget_select_npoints(target.region.get(), GLH_HERE);
    if (selected < 0) return hdf5_error(Status::damaged, "the reference's selection cannot be counted");
    if (selected > INT32_MAX) {
        return Error{Status::damaged, "the reference selects " + records_text(static_cast<std::uint64_t>(selected)) +
                                          ", more than " + std::to_string(INT32_MAX)};
    }
    target.selected = static_cast<std::uint64_t>(selected);
    return std::nullopt;
}

// Reads the one reference a key attribute must hold.
std::optional<Error> read_key_reference(hid_t attribute, const H5A_info_t* info, hdset_reg_ref_t& reference) {
    // The size the attribute iteration gives: a value of one reference's
    // size read as a reference needs no query of the attribute's dataspace.
    // The buffer has room for as many values as that size could hold, so a
    // read of several smaller values (which HDF5 has no conversion to a
    // region reference for) stays inside it; when the read fails, the
    // checks below give the reason.
    if (info != nullptr && info->data_size == sizeof(hdset_reg_ref_t)) {
        hdset_reg_ref_t values[sizeof(hdset_reg_ref_t)];
        std::memset(values, 0, sizeof values);
        if (HDFAreadStdRefDsetregQuiet(attribute, values, GLH_HERE) >= 0) {
            std::memcpy(reference, values[0], sizeof(hdset_reg_ref_t));
            return std::nullopt;
        }
    }
    // The value must be exactly one reference: a larger attribute would be
    // read past the 12-byte reference buffer.
    const hssize_t values = HDFAget_npoints(attribute, GLH_HERE);
    if (values < 0) return hdf5_error(Status::damaged, "the attribute's size cannot be read");
    if (values != 1) {
        return Error{Status::damaged, "the attribute holds " + std::to_string(values) + " values, not one reference"};
    }
    if (HDFAreadStdRefDsetreg(attribute, &reference, GLH_HERE) < 0) {
        return hdf5_error(Status::damaged, "not a dataset-region reference");
    }
    return std::nullopt;
}

// Follows the reference of one key; `info` is what an attribute iteration
// gives about it (or null). Without `counted` the number of records
// selected is left for the caller (count_selection). Reasons do not name the
// key; the callers put it in front.
Result<KeyTarget> resolve_key(hid_t key_group, const char* key, const H5A_info_t* info = nullptr,
                              bool counted = true) {
    AttributeId attribute(HDFAopen(key_group, key, GLH_HERE));
    if (!attribute) return hdf5_error(Status::damaged, "the attribute cannot be opened");
    hdset_reg_ref_t reference;
    HDF_alloc_hdset_reg_ref_t(reference);
    if (auto failed = read_key_reference(attribute.get(), info, reference)) return std::move(*failed);
    // What the reference names is closed by what it is, whatever it is.
    ObjectId target(HDFRdereferenceDatasetRegion(attribute.get(), &reference, GLH_HERE));
    if (!target) return hdf5_error(Status::damaged, "the reference cannot be followed");
    const H5I_type_t kind = HDFIget_type(target.get(), GLH_HERE);
    if (kind != H5I_DATASET) {
        return Error{Status::damaged, std::string("reference names ") + object_kind_text(kind) + ", not a dataset"};
    }
    KeyTarget resolved;
    resolved.dataset = DatasetId(target.release());
    resolved.region = DataspaceId(HDFRget_region(attribute.get(), &reference, GLH_HERE));
    if (!resolved.region) return hdf5_error(Status::damaged, "the reference's region cannot be read");
    if (counted) {
        if (auto failed = count_selection(resolved)) return std::move(*failed);
    }
    return resolved;
}

// Reads the records a resolved key selects.
Result<glh_entry_slots> read_key_records(const KeyTarget& target, RecordReader& reader) {
    if (target.selected == 0) return glh_entry_slots{};
    auto records = reader.read(target.dataset.get(), target.region.get(), target.selected);
    if (!records) return records.error();
    return decode(records.value(), target.selected);
}

// Reads the records selected by one key attribute of a "By_Name" group.
// Reasons do not name the key; the callers put it in front.
Result<glh_entry_list> read_key(hid_t key_group, const char* key, RecordReader& reader,
                                const H5A_info_t* info = nullptr) {
    auto target = resolve_key(key_group, key, info);
    if (!target) return target.error();
    glh_entry_list list;
    list.name = key;
    auto slots = read_key_records(*target, reader);
    if (!slots) return slots.error();
    list.slots = std::move(slots).value();
    return list;
}

// The "By_Name" group of an index, opened on first use and cached in the
// library handle. Never creates anything. Failure value -1.
Result<hid_t> index_key_group(glh_library& library, const char* index_name) {
    auto cached = library.index_cache.find(index_name);
    if (cached != library.index_cache.end()) return cached->second.by_name.get();
    const std::string library_text = "library " + library.name;
    const std::string index_text = "index " + std::string(index_name) + " of " + library_text;
    // A child group of `parent`: missing (with `missing_status`) or failing to
    // open gives the reason.
    auto open_child = [](hid_t parent, const char* name, Status missing_status, const std::string& missing,
                         const std::string& unopened) -> Result<GroupId> {
        const htri_t exists = HDFLexists(parent, name, GLH_HERE);
        if (exists < 0) return hdf5_error(Status::damaged, unopened);
        if (exists == 0) return Error{missing_status, missing};
        GroupId group(HDFGopen(parent, name, GLH_HERE));
        if (!group) return hdf5_error(Status::damaged, unopened);
        return group;
    };
    if (!library.index_root) {
        auto root = open_child(library.group.get(), kIndexGroupName, Status::not_found,
                               library_text + " has no Index group", library_text + ": Index cannot be opened");
        if (!root) return {root.error(), -1};
        library.index_root = std::move(root).value();
    }
    auto index = open_child(library.index_root.get(), index_name, Status::not_found,
                            library_text + " has no index " + index_name, index_text + " cannot be opened");
    if (!index) return {index.error(), -1};
    auto by_name = open_child(index.value().get(), kKeyGroupName, Status::damaged,
                              index_text + ": " + kKeyGroupName + " missing",
                              index_text + ": " + kKeyGroupName + " cannot be opened");
    if (!by_name) return {by_name.error(), -1};
    glh_library::IndexIds ids;
    ids.index = std::move(index).value();
    ids.by_name = std::move(by_name).value();
    const hid_t key_group = ids.by_name.get();
    library.index_cache.emplace(index_name, std::move(ids));
    return key_group;
}

// The number of keys of an index's key group: at least one, or the reason.
Result<int> key_count(hid_t key_group, const std::string& context) {
    const int keys = HDFAget_num_attrs(key_group, GLH_HERE);
    if (keys < 0) return hdf5_error(Status::damaged, context + ": the keys cannot be counted");
    if (keys == 0) return Error{Status::not_found, context + " has no keys"};
    return keys;
}

struct IndexVisit {
    glh_index_lists* lists;
    int kind;
    RecordReader* reader;
    std::optional<Error> failure;  // of the key that ended the visit
};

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

herr_t read_index_key(hid_t key_group, const char* name, const H5A_info_t* info, void* data) {
    auto* visit = static_cast<IndexVisit*>(data);
    return visit_key(name, visit->failure, [&]() -> std::optional<Error> {
        auto list = read_key(key_group, name, *visit->reader, info);
        if (!list) return list.error();
        list->kind = visit->kind;
        visit->lists->lists.push_back(std::move(list).value());
        return std::nullopt;
    });
}

// Reads one key of a "Dictionary" key group; `where` names the index in
// reasons.
Result<glh_entry_list> read_dictionary_key(hid_t key_group, const char* key, const std::string& where) {
    const htri_t exists = HDFAexists(key_group, key, GLH_HERE);
    if (exists < 0) return hdf5_error(Status::damaged, where + ": key " + key + " cannot be looked up");
    if (exists == 0) return Error{Status::not_found, where + " has no key " + key};
    RecordReader reader;
    auto list = read_key(key_group, key, reader);
    if (!list) return in_context(where + ": key " + key, list.error());
    return list;
}

// ---------------------------------------------------------------- an index in one pass

// Records read per window of the pass over the record dataset.
constexpr hsize_t kWindowRecords = 4096;
// Gathered records are held in chunks of this many, each released once the
// keys whose records it holds have been handed on.
constexpr std::uint64_t kChunkRecords = 65536;
// Blocks or points of a selection asked for at a time.
constexpr hsize_t kSelectionBatch = 4096;

// Reads the integers of a one-dimensional record dataset a window of
// records at a time into one reused buffer: a memory type of the "fields"
// member alone, so the texts are never copied out of the conversion buffer.
class FieldWindows {
public:
    // Records first to first + count - 1 (at most kWindowRecords) of the
    // dataset, whose dataspace `space`'s selection this changes. Null on
    // failure.
    const glh_record_fields* read(hid_t dataset, hid_t space, hsize_t first, hsize_t count) {
        if (!fields_type_) {
            fields_type_ = DatatypeId(build_record_compound(sizeof(glh_record_fields), 0, std::nullopt, GLH_HERE));
            transfer_ = PlistId(HDFPcreateTransfer(GLH_HERE));
            if (!fields_type_ || !transfer_) return nullptr;
            // Conversion and background buffers for a whole window of stored
            // records, left uninitialised: HDF5 writes them before it reads
            // them (without them it would allocate and clear new ones for
            // every window).
            conversion_.reset(new unsigned char[kWindowRecords * kRecordBytes]);
            background_.reset(new unsigned char[kWindowRecords * kRecordBytes]);
            if (HDFPset_buffer(transfer_.get(), kWindowRecords * kRecordBytes, conversion_.get(), background_.get(),
                               GLH_HERE) < 0) {
                return nullptr;
            }
            window_.resize(kWindowRecords);
        }
        if (window_records_ != count) {
            const hsize_t dims[1] = {count};
            window_space_ = DataspaceId(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
            window_records_ = count;
        }
        if (!window_space_ || HDFSselect_window(space, first, count, GLH_HERE) < 0) return nullptr;
        if (HDFDread(dataset, fields_type_.get(), window_space_.get(), space, transfer_.get(), window_.data(),
                     GLH_HERE) < 0) {
            return nullptr;
        }
        return window_.data();
    }

private:
    DatatypeId fields_type_;
    PlistId transfer_;
    std::unique_ptr<unsigned char[]> conversion_;
    std::unique_ptr<unsigned char[]> background_;
    std::vector<glh_record_fields> window_;
    DataspaceId window_space_;
    hsize_t window_records_ = 0;
};

// A growing array of plain values in memory mapped apart: it grows by
// remapping, and gives the pages of a prefix no longer needed back to the
// system at once (a heap block would keep them with the process).
template <class T>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by remapping");

public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray() {
        if (data_ != nullptr) munmap(data_, capacity_ * sizeof(T));
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        data_[size_++] = value;
    }
    // Drops the values from `size` on.
    void shrink(std::size_t size) { size_ = std::min(size, size_); }
    // Gives back the whole pages holding only values before `first`, which
    // are not looked at again.
    void release_before(std::size_t first) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = first * sizeof(T) / page * page;
        if (bytes <= released_) return;
        madvise(reinterpret_cast<char*>(data_) + released_, bytes - released_, MADV_DONTNEED);
        released_ = bytes;
    }

private:
    void grow() {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t capacity = std::max<std::size_t>(capacity_ * 2, page / sizeof(T) + 1);
        void* grown = data_ == nullptr
                          ? mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                 -1, 0)
                          : mremap(data_, capacity_ * sizeof(T), capacity * sizeof(T), MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t released_ = 0;  // bytes from the start given back
};

// A run of consecutive records of the record dataset that one key selects:
// `length` records from `start`, which take the key's gathered positions
// from `gathered` on.
struct Run {
    hsize_t start;
    std::uint64_t gathered;
    std::uint32_t length;
    std::uint32_t key;
};

struct KeyPlan {
    std::string name;
    std::uint64_t gathered = 0;   // first gathered position of its records
    std::uint64_t count = 0;      // records selected
    std::uint64_t remaining = 0;  // records not yet gathered
    // A key whose reference names another dataset (or a selection that is
    // not one-dimensional): its records are read from that dataset on its
    // own, never taken from the library's records.
    std::unique_ptr<KeyTarget> own_read;
};

// Identity of an open object within the open file.
struct ObjectIdentity {
    unsigned long file_number = 0;
    haddr_t address = HADDR_UNDEF;

    bool operator==(const ObjectIdentity& other) const {
        return file_number == other.file_number && address == other.address;
    }
};

std::optional<ObjectIdentity> identity_of(hid_t object) {
    ObjectIdentity identity;
    if (HDFOget_address(object, &identity.file_number, &identity.address, GLH_HERE) < 0) return std::nullopt;
    return identity;
}

// What listing a selection as runs gave.
enum class Listed {
    runs,       // its runs, all appended
    too_many,   // more records than `limit`: the runs appended so far stop there
    not_listed  // not one-dimensional, or it cannot be listed
};

// Appends the runs a one-dimensional selection yields, in the order a read
// of it yields the records: hyperslab blocks in increasing order, points in
// list order, all records; `*selected` becomes the number of records they
// hold. Stops once they hold more than `limit` records.
Listed selection_runs(hid_t region, std::uint32_t key, std::uint64_t gathered, std::uint64_t limit,
                      MappedArray<Run>& runs, std::uint64_t* selected) {
    *selected = 0;
    if (HDFSget_simple_extent_ndims(region, GLH_HERE) != 1) return Listed::not_listed;
    // False once past the limit.
    auto add = [&](hsize_t start, hsize_t length) {
        if (length == 0) return true;
        if (length > limit - *selected) {
            *selected = limit + 1;
            return false;
        }
        if (!runs.empty() && runs.back().key == key && runs.back().start + runs.back().length == start &&
            runs.back().length + length <= UINT32_MAX) {
            runs.back().length += static_cast<std::uint32_t>(length);
        } else {
            runs.push_back(Run{start, gathered, static_cast<std::uint32_t>(length), key});
        }
        gathered += length;
        *selected += length;
        return true;
    };
    switch (HDFSget_select_type(region, GLH_HERE)) {
        case H5S_SEL_NONE:
            return Listed::runs;
        case H5S_SEL_ALL: {
            hsize_t dims[1] = {0};
            if (HDFSget_simple_extent_dims(region, dims, nullptr, GLH_HERE) != 1) return Listed::not_listed;
            return add(0, dims[0]) ? Listed::runs : Listed::too_many;
        }
        case H5S_SEL_HYPERSLABS: {
            const hssize_t blocks = HDFSget_select_hyper_nblocks(region, GLH_HERE);
            if (blocks < 0) return Listed::not_listed;
            hsize_t corners[2 * kSelectionBatch];
            for (hsize_t first = 0; first < static_cast<hsize_t>(blocks); first += kSelectionBatch) {
                const hsize_t count = std::min<hsize_t>(kSelectionBatch, static_cast<hsize_t>(blocks) - first);
                if (HDFSget_select_hyper_blocklist(region, first, count, corners, GLH_HERE) < 0) {
                    return Listed::not_listed;
                }
                for (hsize_t b = 0; b < count; ++b) {
                    if (!add(corners[2 * b], corners[2 * b + 1] - corners[2 * b] + 1)) return Listed::too_many;
                }
            }
            return Listed::runs;
        }
        case H5S_SEL_POINTS: {
            const hssize_t points = HDFSget_select_elem_npoints(region, GLH_HERE);
            if (points < 0) return Listed::not_listed;
            hsize_t positions[kSelectionBatch];
            for (hsize_t first = 0; first < static_cast<hsize_t>(points); first += kSelectionBatch) {
                const hsize_t count = std::min<hsize_t>(kSelectionBatch, static_cast<hsize_t>(points) - first);
                if (HDFSget_select_elem_pointlist(region, first, count, positions, GLH_HERE) < 0) {
                    return Listed::not_listed;
                }
                for (hsize_t p = 0; p < count; ++p) {
                    if (!add(positions[p], 1)) return Listed::too_many;
                }
            }
            return Listed::runs;
        }
        default:
            return Listed::not_listed;
    }
}

// The plan of one index: every key turned into runs of the record dataset
// (or marked for a read of its own), in the keys' creation order.
struct IndexPlan {
    std::vector<KeyPlan> keys;
    // The pass gives back the pages of the runs it has taken up.
    MappedArray<Run> runs;
    std::uint64_t gathered = 0;  // records gathered over all keys
    ObjectIdentity records;      // the library's record dataset
    std::optional<Error> failure;
};

herr_t plan_index_key(hid_t key_group, const char* name, const H5A_info_t* info, void* data) {
    auto* plan = static_cast<IndexPlan*>(data);
    return visit_key(name, plan->failure, [&]() -> std::optional<Error> {
        // The records a key selects are counted from its runs; only a key
        // that is read on its own, or that selects too many, asks for the
        // count of its selection.
        auto target = resolve_key(key_group, name, info, false);
        if (!target) return target.error();
        constexpr std::uint64_t kMostRecords = kMaxReadBytes / kRecordBytes;
        const auto key = static_cast<std::uint32_t>(plan->keys.size());
        KeyPlan key_plan;
        key_plan.name = name;
        key_plan.gathered = plan->gathered;
        const auto identity = identity_of(target->dataset.get());
        const std::size_t runs_before = plan->runs.size();
        std::uint64_t selected = 0;
        const Listed listed = identity && *identity == plan->records
                                  ? selection_runs(target->region.get(), key, plan->gathered, kMostRecords,
                                                   plan->runs, &selected)
                                  : Listed::not_listed;
        if (listed == Listed::runs) {
            key_plan.count = key_plan.remaining = selected;
        } else {
            plan->runs.shrink(runs_before);
            // A key fails as a read of its records alone would: a selection
            // that cannot be counted, or more records than one read takes.
            if (auto failed = count_selection(*target)) return failed;
            if (target->selected > kMostRecords) return too_many_for_one_read(target->selected);
            key_plan.count = key_plan.remaining = 0;
            key_plan.own_read = std::make_unique<KeyTarget>(std::move(target).value());
        }
        plan->gathered += key_plan.count;
        plan->keys.push_back(std::move(key_plan));
        return std::nullopt;
    });
}

// What the gathering keeps of a record: the fields an entry handed on
// carries (kept_for_violations: 1 to 7 and 9 to 11) and whether the others
// are all zero, which the cutting into entries needs.
struct GatheredRecord {
    std::int32_t front[7];  // fields 1 to 7
    std::int32_t back[3];   // fields 9 to 11
    std::int32_t others_set;  // fields 0, 8, 12 and 13 not all zero

    static GatheredRecord of(const std::int32_t* fields) {
        GatheredRecord r;
        std::memcpy(r.front, fields + 1, sizeof r.front);
        std::memcpy(r.back, fields + 9, sizeof r.back);
        r.others_set = (fields[0] | fields[8] | fields[12] | fields[13]) != 0;
        return r;
    }
    std::int32_t span() const { return front[kFieldSpan - 1]; }
    bool all_zero() const {
        if (others_set != 0) return false;
        for (std::int32_t f : front) {
            if (f != 0) return false;
        }
        return back[0] == 0 && back[1] == 0 && back[2] == 0;
    }
    // The entry whose head this is.
    glh_entry_fields entry() const {
        glh_entry_fields out{};
        std::copy(std::begin(front), std::end(front), out.begin() + 1);
        std::copy(std::begin(back), std::end(back), out.begin() + 9);
        out[kFieldSpan] = 0;
        return out;
    }
};

// An entry's fields as the pass hands them on: those not kept are 0.
glh_entry_fields kept_fields(const glh_entry_fields& fields) {
    glh_entry_fields out{};
    for (int i = 0; i < kRecordIntegers; ++i) {
        if (kept_for_violations(i)) out[static_cast<std::size_t>(i)] = fields[static_cast<std::size_t>(i)];
    }
    return out;
}

// One chunk of gathered records, mapped from the system directly so that
// releasing it gives the memory back at once (a heap block of this size
// could stay with the process).
class GatherChunk {
public:
    static constexpr std::size_t kBytes = kChunkRecords * sizeof(GatheredRecord);

    GatherChunk() = default;
    GatherChunk(GatherChunk&& other) noexcept : memory_(std::exchange(other.memory_, nullptr)) {}
    GatherChunk& operator=(GatherChunk&& other) noexcept {
        if (this != &other) {
            reset();
            memory_ = std::exchange(other.memory_, nullptr);
        }
        return *this;
    }
    ~GatherChunk() { reset(); }

    static GatherChunk make() {
        void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        GatherChunk chunk;
        chunk.memory_ = memory;
        return chunk;
    }

    explicit operator bool() const { return memory_ != nullptr; }
    GatheredRecord* records() const { return static_cast<GatheredRecord*>(memory_); }
    void reset() {
        if (memory_ != nullptr) munmap(memory_, kBytes);
        memory_ = nullptr;
    }

private:
    void* memory_ = nullptr;
};

// Gathers the records the runs select, window by window in increasing
// record order, into the keys' gathered order, and hands every key on as
// soon as its records are all there.
class IndexPass {
public:
    IndexPass(IndexPlan& plan, hid_t dataset, IndexFieldsSink& sink) : plan_(plan), dataset_(dataset), sink_(sink) {}

    Result<std::size_t> run() {
        auto& runs = plan_.runs;
        if (!runs.empty()) {
            if (auto wrong_type = check_stored_record_type(dataset_)) return std::move(*wrong_type);
            if (auto failed = check_extent()) return std::move(*failed);
        }
        order_runs();
        sink_.reserve(plan_.gathered);
        if (auto failed = hand_on_finished_keys()) return std::move(*failed);
        hsize_t window_end = 0;
        std::size_t next = 0;  // next run to take up, in increasing start order
        while (next < runs.size() || !active_.empty()) {
            const hsize_t first = active_.empty() ? runs[next].start : window_end;
            const hsize_t count = std::min<hsize_t>(kWindowRecords, dataset_records_ - first);
            const glh_record_fields* window = windows_.read(dataset_, space_.get(), first, count);
            if (window == nullptr) {
                return hdf5_error(Status::damaged, "records " + std::to_string(first) + " to " +
                                                       std::to_string(first + count - 1) + " cannot be read");
            }
            window_end = first + count;
            while (next < runs.size() && runs[next].start < window_end) {
                active_.push_back(Active{runs[next], runs[next].start});
                ++next;
            }
            runs.release_before(next);
            for (std::size_t a = 0; a < active_.size();) {
                if (gather(active_[a], window, first, window_end)) {
                    active_[a] = active_.back();
                    active_.pop_back();
                } else {
                    ++a;
                }
            }
            if (auto failed = hand_on_finished_keys()) return std::move(*failed);
        }
        return plan_.keys.size();
    }

private:
    struct Active {
        Run run;
        hsize_t next;  // next record of the run to gather
    };

    // Puts the runs in increasing start order; they are already when the keys
    // select records front to back without overlapping. (Runs that start
    // together may come in any order: each has places of its own.)
    void order_runs() {
        auto& runs = plan_.runs;
        bool increasing = true;
        for (std::size_t r = 1; r < runs.size() && increasing; ++r) {
            increasing = runs[r].start >= runs[r - 1].start + runs[r - 1].length;
        }
        if (!increasing) {
            std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
        }
    }

    // A selection reaching past the dataset's records cannot be read.
    std::optional<Error> check_extent() {
        space_ = DataspaceId(HDFDget_space(dataset_, GLH_HERE));
        if (!space_) return hdf5_error(Status::damaged, object_name(dataset_) + ": the dataspace cannot be read");
        hsize_t dims[H5S_MAX_RANK] = {};
        if (HDFSget_simple_extent_dims(space_.get(), dims, nullptr, GLH_HERE) != 1) {
            return Error{Status::damaged, object_name(dataset_) + " is not one-dimensional"};
        }
        dataset_records_ = dims[0];
        for (const Run& run : plan_.runs) {
            if (run.start >= dataset_records_ || run.length > dataset_records_ - run.start) {
                return Error{Status::damaged, "a key selects records past the last of " +
                                                  records_text(dataset_records_) + " of " + object_name(dataset_)};
            }
        }
        return std::nullopt;
    }

    // Copies what the window holds of an active run; true when the run is
    // complete.
    bool gather(Active& active, const glh_record_fields* window, hsize_t first, hsize_t window_end) {
        const Run& run = active.run;
        const hsize_t end = std::min<hsize_t>(run.start + run.length, window_end);
        for (hsize_t record = active.next; record < end; ++record) {
            gathered_at(run.gathered + (record - run.start)) = GatheredRecord::of(window[record - first].fields);
        }
        plan_.keys[run.key].remaining -= end - active.next;
        active.next = end;
        return end == run.start + run.length;
    }

    GatheredRecord& gathered_at(std::uint64_t position) {
        const auto chunk = static_cast<std::size_t>(position / kChunkRecords);
        if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
        if (!chunks_[chunk]) chunks_[chunk] = GatherChunk::make();
        return chunks_[chunk].records()[position % kChunkRecords];
    }

    // Hands on every key, in order, whose records are all gathered, and
    // releases the chunks no key still needs.
    std::optional<Error> hand_on_finished_keys() {
        while (next_key_ < plan_.keys.size()) {
            KeyPlan& key = plan_.keys[next_key_];
            if (key.own_read) {
                if (auto failed = hand_on_own_read(key)) return failed;
            } else {
                if (key.remaining > 0) break;
                if (!decode_gathered(key)) {
                    return Error{Status::damaged, "an entry runs past the last of the " +
                                                      records_text(key.count) + " of a key"};
                }
                sink_.named_key(key.name, entries_.data(), entries_.size());
            }
            ++next_key_;
            const std::uint64_t needed_from =
                next_key_ < plan_.keys.size() ? plan_.keys[next_key_].gathered : plan_.gathered;
            for (std::size_t c = 0; c < chunks_.size() && (c + 1) * kChunkRecords <= needed_from; ++c) {
                chunks_[c].reset();
            }
        }
        return std::nullopt;
    }

    // The entries of a key whose records are all gathered, cut as
    // decode_entry_fields cuts records; false when one runs past the last.
    bool decode_gathered(const KeyPlan& key) {
        entries_.clear();
        const std::uint64_t base = key.gathered;
        const auto count = static_cast<std::size_t>(key.count);
        auto span_at = [&](std::size_t i) { return gathered_at(base + i).span(); };
        const std::size_t slots = entry_walk::slot_count_of(
            span_at, [&](std::size_t i) { return gathered_at(base + i).all_zero(); }, count);
        return entry_walk::visit_entries(span_at, count, slots, std::nullopt, nullptr,
                                         [&](std::size_t, std::size_t position, std::size_t step) {
                                             entries_.push_back(step == 0 ? glh_entry_fields{}
                                                                          : gathered_at(base + position).entry());
                                         });
    }

    // A key read from the dataset its reference names.
    std::optional<Error> hand_on_own_read(KeyPlan& key) {
        if (!key_reader_) key_reader_.emplace();
        auto slots = read_key_records(*key.own_read, *key_reader_);
        if (!slots) return slots.error();
        entries_.clear();
        for (const auto& slot : slots.value()) {
            if (slot) entries_.push_back(kept_fields(slot->fields));
        }
        key.own_read.reset();
        sink_.named_key(key.name, entries_.data(), entries_.size());
        return std::nullopt;
    }

    IndexPlan& plan_;
    hid_t dataset_;
    IndexFieldsSink& sink_;
    DataspaceId space_;
    hsize_t dataset_records_ = 0;
    std::vector<Active> active_;        // runs begun and not yet complete
    std::vector<GatherChunk> chunks_;
    std::size_t next_key_ = 0;
    std::vector<glh_entry_fields> entries_;  // of the key being handed on
    FieldWindows windows_;
    std::optional<RecordReader> key_reader_;  // for keys read on their own
};

// The dataspace of a library's record dataset and its number of records:
// one dimension and at least one record, or the reason why not.
Result<std::pair<DataspaceId, hsize_t>> record_space(const glh_library& library, const std::string& context) {
    DataspaceId space(HDFDget_space(library.records.get(), GLH_HERE));
    if (!space) return hdf5_error(Status::damaged, context + ": the dataspace cannot be read");
    hsize_t dims[H5S_MAX_RANK] = {};
    const int rank = HDFSget_simple_extent_dims(space.get(), dims, nullptr, GLH_HERE);
    if (rank < 0) return hdf5_error(Status::damaged, context + ": the dataspace cannot be read");
    if (rank != 1) {
        return Error{Status::damaged, context + ": stored in " + std::to_string(rank) + " dimensions, not 1"};
    }
    if (dims[0] == 0) return Error{Status::not_found, "library " + library.name + " has no records"};
    return std::pair<DataspaceId, hsize_t>(std::move(space), dims[0]);
}

}  // namespace

Result<std::unique_ptr<glh_entry_list>> glh_read_records(glh_library& library) {
    const std::string context = "records of library " + library.name;
    if (!library.records) return Error{Status::not_found, "library " + library.name + " has no record dataset"};
    return catching_faults<std::unique_ptr<glh_entry_list>>([&]() -> Result<std::unique_ptr<glh_entry_list>> {
        auto space = record_space(library, context);
        if (!space) return space.error();
        const hsize_t count = space->second;
        RecordReader reader;
        auto records = reader.read(library.records.get(), H5S_ALL, count);
        if (!records) return in_context(context, records.error());
        auto slots = decode(records.value(), count, library.records_in_use);
        if (!slots) return in_context(context, slots.error());
        auto list = std::make_unique<glh_entry_list>();
        list->kind = kListKindEverything;
        list->name = kEverythingListName;
        list->slots = std::move(slots).value();
        return list;
    });
}

Result<std::size_t> glh_check_records(glh_library& library) {
    const std::string context = "records of library " + library.name;
    if (!library.records) return Error{Status::not_found, "library " + library.name + " has no record dataset"};
    return catching_faults<std::size_t>([&]() -> Result<std::size_t> {
        auto space = record_space(library, context);
        if (!space) return space.error();
        const hsize_t count = space->second;
        // What a read of the whole dataset in one block would refuse.
        if (count > kMaxReadBytes / kRecordBytes) {
            return in_context(context, too_many_for_one_read(count));
        }
        if (auto wrong_type = check_stored_record_type(library.records.get())) {
            return in_context(context, std::move(*wrong_type));
        }
        // Field 4 of every record and the slots the list would have: all that
        // the cutting into entries looks at.
        std::vector<std::int32_t> spans(static_cast<std::size_t>(count));
        std::size_t slots = 0;
        FieldWindows windows;
        for (hsize_t first = 0; first < count; first += kWindowRecords) {
            const hsize_t window_count = std::min<hsize_t>(kWindowRecords, count - first);
            const glh_record_fields* window = windows.read(library.records.get(), space->first.get(), first, window_count);
            if (window == nullptr) {
                return hdf5_error(Status::damaged, context + ": " + records_text(count) + " cannot be read");
            }
            const auto fields_at = [&](std::size_t i) -> const std::int32_t* { return window[i].fields; };
            slots += entry_walk::slot_count(fields_at, static_cast<std::size_t>(window_count));
            for (hsize_t i = 0; i < window_count; ++i) {
                spans[static_cast<std::size_t>(first + i)] = window[i].fields[kFieldSpan];
            }
        }
        std::size_t failed_at = 0;
        if (!entry_walk::visit_entries([&](std::size_t i) { return spans[i]; }, static_cast<std::size_t>(count), slots,
                                       library.records_in_use, &failed_at,
                                       [](std::size_t, std::size_t, std::size_t) {})) {
            return in_context(context, Error{Status::damaged, "the entry at record " + std::to_string(failed_at) +
                                                                  " runs past the last of " + records_text(count)});
        }
        return slots;
    });
}

Result<std::unique_ptr<glh_index_lists>> glh_read_index(glh_library& library, const char* index_name,
                                                        int list_kind) {
    if (index_name == nullptr) return Error{Status::not_found, "no index name given"};
    if (!library.group) return Error{Status::not_found, "no open library given"};
    return catching_faults<std::unique_ptr<glh_index_lists>>([&]() -> Result<std::unique_ptr<glh_index_lists>> {
        const std::string context = "index " + std::string(index_name) + " of library " + library.name;
        auto key_group = index_key_group(library, index_name);
        if (!key_group) return key_group.error();
        auto keys = key_count(*key_group, context);
        if (!keys) return keys.error();
        auto lists = std::make_unique<glh_index_lists>();
        RecordReader reader;
        IndexVisit visit{lists.get(), list_kind, &reader, std::nullopt};
        if (HDFAiterate(*key_group, read_index_key, &visit, GLH_HERE) < 0) {
            if (visit.failure) return in_context(context, std::move(*visit.failure));
            return hdf5_error(Status::damaged, context + ": the keys cannot be visited");
        }
        return lists;
    });
}

Result<std::size_t> glh_read_index_fields(glh_library& library, const char* index_name, IndexFieldsSink& sink) {
    if (index_name == nullptr) return Error{Status::not_found, "no index name given"};
    if (!library.group) return Error{Status::not_found, "no open library given"};
    return catching_faults<std::size_t>([&]() -> Result<std::size_t> {
        const std::string context = "index " + std::string(index_name) + " of library " + library.name;
        auto key_group = index_key_group(library, index_name);
        if (!key_group) return key_group.error();
        auto keys = key_count(*key_group, context);
        if (!keys) return keys.error();
        IndexPlan plan;
        if (library.records) {
            auto identity = identity_of(library.records.get());
            if (!identity) return hdf5_error(Status::damaged, context + ": the record dataset cannot be told apart");
            plan.records = *identity;
        }
        plan.keys.reserve(static_cast<std::size_t>(*keys));
        if (HDFAiterate(*key_group, plan_index_key, &plan, GLH_HERE) < 0) {
            if (plan.failure) return in_context(context, std::move(*plan.failure));
            return hdf5_error(Status::damaged, context + ": the keys cannot be visited");
        }
        IndexPass pass(plan, library.records.get(), sink);
        auto handed_on = pass.run();
        if (!handed_on) return in_context(context, handed_on.error());
        return handed_on;
    });
}

Result<std::unique_ptr<glh_key_value_list>> glh_dictionary_lookup(const char* key, glh_library& library) {
    if (key == nullptr || *key == '\0') return Error{Status::not_found, "no key given"};
    return catching_faults<std::unique_ptr<glh_key_value_list>>(
        [&]() -> Result<std::unique_ptr<glh_key_value_list>> {
            auto key_group = index_key_group(library, kIndexDictionary);
            if (!key_group) return key_group.error();
            auto list = read_dictionary_key(*key_group, key, "index Dictionary of library " + library.name);
            if (!list) return list.error();
            auto result = std::make_unique<glh_key_value_list>();
            result->name = key;
            result->capacity = result->count = list->length();
            result->keys.reserve(list->length());
            result->values.reserve(list->length());
            for (auto& slot : list->slots) {
                result->keys.push_back(slot ? std::move(slot->key) : std::nullopt);
                result->values.push_back(slot ? std::move(slot->value) : std::nullopt);
            }
            return result;
        });
}

Result<std::unique_ptr<glh_entry_list>> glh_dictionary_lookup_path(const glh_file& file, std::string_view tag,
                                                                   std::string_view library_name, const char* key) {
    if (tag.empty() || library_name.empty() || key == nullptr || *key == '\0' || !file.id) {
        return Error{Status::not_found, "no tag, library name, key or open file given"};
    }
    const int type = glh_repository_type(tag);
    if (type < 0) return Error{Status::not_found, "no repository type has the tag \"" + std::string(tag) + "\""};
    return catching_faults<std::unique_ptr<glh_entry_list>>([&]() -> Result<std::unique_ptr<glh_entry_list>> {
        std::string path = repository_group_name(type) + "/" + std::string(library_name) + "/" + kIndexGroupName +
                           "/" + kIndexDictionary + "/" + kKeyGroupName;
        GroupId key_group(HDFGopen(file.file_id(), path.c_str(), GLH_HERE));
        if (!key_group) return hdf5_error(Status::not_found, "file " + file.path + " has no " + path);
        auto list = read_dictionary_key(key_group.get(), key, path);
        if (!list) return list.error();
        return std::make_unique<glh_entry_list>(std::move(list).value());
    });
}

}  // namespace glh
