// Reading records, index keys and dictionary keys of an open library.
#include "glh/repository_reads.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "glh/repository_library.h"
#include "glh/storage_errors.h"
#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"

namespace glh {

namespace reads {

namespace {

// Conversion buffers given to HDF5 for reads whose stored record type differs
// from the memory type; without them HDF5 allocates and clears new ones on
// every read.
constexpr std::size_t kConversionBufferBytes = std::size_t{1} << 20;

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

}  // namespace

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

RecordReader::RecordReader() : transfer_(HDFPcreateTransfer(GLH_HERE)) {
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

Result<const glh_record*> RecordReader::read(hid_t dataset, hid_t file_space, std::uint64_t count) {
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

const glh_record_fields* FieldWindows::read(hid_t dataset, hid_t space, hsize_t first, hsize_t count) {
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

// Follows the reference of one key; `info` is what an attribute iteration
// gives about it (or null). Without `counted` the number of records
// selected is left for the caller (count_selection). Reasons do not name the
// key; the callers put it in front.
Result<KeyTarget> resolve_key(hid_t key_group, const char* key, const H5A_info_t* info, bool counted) {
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

}  // namespace reads

namespace {

using namespace reads;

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

struct IndexVisit {
    glh_index_lists* lists;
    int kind;
    RecordReader* reader;
    std::optional<Error> failure;  // of the key that ended the visit
};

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
