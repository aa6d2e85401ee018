// Reading records, index keys and dictionary keys of an open library.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"
#include "glh/repository_library.h"

namespace glh {

namespace {

// Whole datasets and key selections are read into one block whose size stays
// below this bound.
constexpr std::uint64_t kMaxReadBytes = (std::uint64_t{1} << 32) - 32;

// Conversion buffers given to HDF5 for reads whose stored record type differs
// from the memory type; without them HDF5 allocates and clears new ones on
// every read.
constexpr std::size_t kConversionBufferBytes = std::size_t{1} << 20;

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
    // dataset) into the block; null on failure.
    const glh_record* read(hid_t dataset, hid_t file_space, std::uint64_t count) {
        if (count == 0 || count > kMaxReadBytes / kRecordBytes) return nullptr;
        try {
            if (block_.size() < count) block_.resize(static_cast<std::size_t>(count));
        } catch (...) {
            return nullptr;
        }
        const hsize_t dims[1] = {static_cast<hsize_t>(count)};
        DataspaceId memory(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
        if (!memory) return nullptr;
        const hid_t transfer = transfer_ ? transfer_.get() : H5P_DEFAULT;
        if (HDFDreadRetry(dataset, glh_record_type(), memory.get(), file_space, transfer, block_.data(), GLH_HERE) <
            0) {
            return nullptr;
        }
        return block_.data();
    }

private:
    PlistId transfer_;
    std::unique_ptr<unsigned char[]> conversion_;
    std::unique_ptr<unsigned char[]> background_;
    std::vector<glh_record> block_;
};

// Reads the records selected by one key attribute of a "By_Name" group.
std::optional<glh_entry_list> read_key(hid_t key_group, const char* key, RecordReader& reader) {
    AttributeId attribute(HDFAopen(key_group, key, GLH_HERE));
    if (!attribute) return std::nullopt;
    // The value must be exactly one reference: a larger attribute would be
    // read past the 12-byte reference buffer.
    if (HDFAget_npoints(attribute.get(), GLH_HERE) != 1) return std::nullopt;
    hdset_reg_ref_t reference;
    HDF_alloc_hdset_reg_ref_t(reference);
    if (HDFAreadStdRefDsetreg(attribute.get(), &reference, GLH_HERE) < 0) return std::nullopt;
    DatasetId dataset(HDFRdereferenceDatasetRegion(attribute.get(), &reference, GLH_HERE));
    if (!dataset) return std::nullopt;
    DataspaceId region(HDFRget_region(attribute.get(), &reference, GLH_HERE));
    if (!region) return std::nullopt;
    const hssize_t selected = HDFSget_select_npoints(region.get(), GLH_HERE);
    if (selected < 0 || selected > INT32_MAX) return std::nullopt;

    glh_entry_list list;
    list.name = key;
    if (selected == 0) return list;
    const glh_record* records = reader.read(dataset.get(), region.get(), static_cast<std::uint64_t>(selected));
    if (records == nullptr) return std::nullopt;
    auto slots = decode_records(records, static_cast<std::size_t>(selected));
    if (!slots) return std::nullopt;
    list.slots = std::move(*slots);
    return list;
}

// The "By_Name" group of an index, opened on first use and cached in the
// library handle. Never creates anything.
hid_t index_key_group(glh_library& library, const char* index_name) {
    auto cached = library.index_cache.find(index_name);
    if (cached != library.index_cache.end()) return cached->second.by_name.get();
    if (!library.index_root) {
        if (HDFLexists(library.group.get(), kIndexGroupName, GLH_HERE) < 1) return -1;
        library.index_root = GroupId(HDFGopen(library.group.get(), kIndexGroupName, GLH_HERE));
        if (!library.index_root) return -1;
    }
    if (HDFLexists(library.index_root.get(), index_name, GLH_HERE) < 1) return -1;
    glh_library::IndexIds ids;
    ids.index = GroupId(HDFGopen(library.index_root.get(), index_name, GLH_HERE));
    if (!ids.index) return -1;
    if (HDFLexists(ids.index.get(), kKeyGroupName, GLH_HERE) < 1) return -1;
    ids.by_name = GroupId(HDFGopen(ids.index.get(), kKeyGroupName, GLH_HERE));
    if (!ids.by_name) return -1;
    const hid_t key_group = ids.by_name.get();
    library.index_cache.emplace(index_name, std::move(ids));
    return key_group;
}

struct IndexVisit {
    glh_index_lists* lists;
    int kind;
    RecordReader* reader;
};

herr_t read_index_key(hid_t key_group, const char* name, const H5A_info_t*, void* data) {
    auto* visit = static_cast<IndexVisit*>(data);
    if (name == nullptr || *name == '\0') return -1;
    try {
        auto list = read_key(key_group, name, *visit->reader);
        if (!list) return -1;
        list->kind = visit->kind;
        visit->lists->lists.push_back(std::move(*list));
    } catch (...) {
        return -1;
    }
    return 0;
}

}  // namespace

std::unique_ptr<glh_entry_list> glh_read_records(glh_library& library) {
    if (library.checked_records) return std::move(library.checked_records);
    if (!library.records) return nullptr;
    try {
        DataspaceId space(HDFDget_space(library.records.get(), GLH_HERE));
        if (!space) return nullptr;
        hsize_t dims[H5S_MAX_RANK] = {};
        if (HDFSget_simple_extent_dims(space.get(), dims, nullptr, GLH_HERE) != 1) return nullptr;
        RecordReader reader;
        const glh_record* records = reader.read(library.records.get(), H5S_ALL, dims[0]);
        if (records == nullptr) return nullptr;
        auto slots = decode_records(records, static_cast<std::size_t>(dims[0]), library.records_in_use);
        if (!slots) return nullptr;
        auto list = std::make_unique<glh_entry_list>();
        list->kind = kListKindEverything;
        list->name = kEverythingListName;
        list->slots = std::move(*slots);
        return list;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<glh_index_lists> glh_read_index(glh_library& library, const char* index_name, int list_kind) {
    if (index_name == nullptr || !library.group) return nullptr;
    try {
        const hid_t key_group = index_key_group(library, index_name);
        if (key_group < 0) return nullptr;
        if (HDFAget_num_attrs(key_group, GLH_HERE) <= 0) return nullptr;
        auto lists = std::make_unique<glh_index_lists>();
        RecordReader reader;
        IndexVisit visit{lists.get(), list_kind, &reader};
        if (HDFAiterate(key_group, read_index_key, &visit, GLH_HERE) < 0) return nullptr;
        return lists;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<glh_key_value_list> glh_dictionary_lookup(const char* key, glh_library& library) {
    if (key == nullptr || *key == '\0') return nullptr;
    try {
        const hid_t key_group = index_key_group(library, kIndexDictionary);
        if (key_group < 0 || HDFAexists(key_group, key, GLH_HERE) < 1) return nullptr;
        RecordReader reader;
        auto list = read_key(key_group, key, reader);
        if (!list) return nullptr;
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
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<glh_entry_list> glh_dictionary_lookup_path(const glh_file& file, std::string_view tag,
                                                           std::string_view library_name, const char* key) {
    if (tag.empty() || library_name.empty() || key == nullptr || *key == '\0' || !file.id) return nullptr;
    const int type = glh_repository_type(tag);
    if (type < 0) return nullptr;
    try {
        std::string path = repository_group_name(type) + "/" + std::string(library_name) + "/" + kIndexGroupName +
                           "/" + kIndexDictionary + "/" + kKeyGroupName;
        GroupId key_group(HDFGopen(file.file_id(), path.c_str(), GLH_HERE));
        if (!key_group || HDFAexists(key_group.get(), key, GLH_HERE) < 1) return nullptr;
        RecordReader reader;
        auto list = read_key(key_group.get(), key, reader);
        if (!list) return nullptr;
        return std::make_unique<glh_entry_list>(std::move(*list));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace glh
