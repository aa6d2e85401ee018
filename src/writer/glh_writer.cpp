/*
 * Writes an HDF5 file from a GlhFileSpec, or from JSON parsed into one, and removes the file again
 * if any step after its creation fails. DescriptionChecker first checks the whole description, so
 * a bad description never creates a file. FileWriter then walks repositories, libraries and their
 * parts in description order, stopping at the first failure, and reports each failure as a
 * JSON-style path and message. Each entry is split by entry_text and entry_record_count into
 * fixed-size text records, which RecordBlockWriter streams into the record dataset. Index keys are
 * written last in each library as dataset region references to datasets that already exist.
 */
#include "writer/glh_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "hdf/hdf_access.h"
#include "writer/hdf_access_write.h"
#include "hdf/hdf_handle.h"

namespace glh {

namespace {

// write_int_attribute hands a std::int32_t vector to a native-int write through a
// reinterpret_cast, which is only sound when the two types have the same size.
static_assert(sizeof(int) == sizeof(std::int32_t), "header attributes are written as native int");

// Records handed to HDF5 per write; bounds the writer's memory whatever the
// size of the dataset.
constexpr std::size_t kWriteBlockRecords = 16384;

// Most records one entry may be forced to occupy.
constexpr std::int32_t kMaxForcedRecords = 65536;

// Records one library may hold: the reader counts them in an int.
constexpr std::uint64_t kMaxLibraryRecords = INT32_MAX;

// Size of the packed stored record: "name" then "fields", no padding.
constexpr std::size_t kPackedRecordBytes = kRecordTextBytes + kRecordIntegers * sizeof(std::int32_t);

// Builds the indexed path used in error messages, for example at("repositories", 2) gives
// "repositories[2]".
std::string at(std::string_view path, std::size_t index) {
    return std::string(path) + "[" + std::to_string(index) + "]";
}

// Number of records an entry of `length` text characters needs.
std::size_t records_for_text(std::size_t length) {
    // With N = kRecordTextChars, lengths 0 and N both need one record, and N+1 needs two. An empty
    // entry still takes one record.
    return length == 0 ? 1 : 1 + (length - 1) / static_cast<std::size_t>(kRecordTextChars);
}

// Matches the length of the text entry_text builds, but without building it: key, '=', value. An
// empty key counts as no key, so no '=' is added. For key "ab" and value "xyz" the result is 6.
// This must agree with entry_text, or the record count and the pieces add_entry writes would
// disagree.
std::size_t entry_text_length(const EntrySpec& entry) {
    const bool has_key = entry.key && !entry.key->empty();
    if (has_key && entry.value) return entry.key->size() + 1 + entry.value->size();
    if (has_key) return entry.key->size();
    if (entry.value) return entry.value->size();
    return 0;
}

// Document repositories (kRepoDOC) get the document dataset name, and every other type gets the
// record dataset name. The checker, the writer and the index keys all use this to find the
// dataset.
const char* dataset_name_for(int type) { return type == kRepoDOC ? kDocumentDatasetName : kRecordDatasetName; }

// A group or dataset name made of one link name: not empty, no '/', not ".".
bool plain_link_name(std::string_view name) {
    // Used for every name that becomes a single HDF5 link, so that a '/' cannot make a nested path
    // by accident.
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos;
}

// ---------------------------------------------------------------- checking

// Checks that the parts of a description fit together, before any file is
// created. Messages name the place as the JSON form would.
class DescriptionChecker {
public:
    // `error` may be null. Failures then just return false.
    explicit DescriptionChecker(std::string* error) : error_(error) {}

    // Checks repositories in order and stops at the first problem, so `error` holds only that one.
    // Two repositories clash when repository_group_name gives them the same group, even if their
    // tag or set differ.
    bool check(const GlhFileSpec& description) {
        std::set<std::string> groups;
        for (std::size_t r = 0; r < description.repositories.size(); ++r) {
            const RepositorySpec& repository = description.repositories[r];
            const std::string path = at("repositories", r);
            // A negative type means the tag is unknown. This is checked before the type is used to
            // name a group.
            const int type = glh_repository_type(repository.tag);
            if (type < 0) return fail(path + ".tag", "\"" + repository.tag + "\" names no repository type");
            const std::string group = repository_group_name(type, repository.set);
            if (!groups.insert(group).second) return fail(path, "repository group " + group + " is written twice");
            if (!check_repository(repository, path)) return false;
        }
        return true;
    }

private:
    // Always returns false, so each check can end with `return fail(...)`. The message has the
    // form "path: message".
    bool fail(const std::string& path, const std::string& message) {
        if (error_ != nullptr) *error_ = path + ": " + message;
        return false;
    }

    // Library group names must be unique within one repository. Libraries in different
    // repositories may share a name.
    bool check_repository(const RepositorySpec& repository, const std::string& path) {
        std::set<std::string> names;
        for (std::size_t l = 0; l < repository.libraries.size(); ++l) {
            const LibrarySpec& library = repository.libraries[l];
            const std::string library_path = path + "." + at("libraries", l);
            if (library.name.empty()) return fail(library_path + ".name", "a library needs a name");
            // The converted name is split at '/' and every part must be a plain link name, because
            // create_library_group makes one group per part. "a/b" passes, while "a//b", "/a" and
            // "a/" each contain an empty part and fail.
            const std::string group = library_group_name(library.name);
            std::size_t begin = 0;
            while (true) {
                const std::size_t end = std::min(group.find('/', begin), group.size());
                if (!plain_link_name(std::string_view(group).substr(begin, end - begin))) {
                    return fail(library_path + ".name", "\"" + library.name + "\" gives the group name \"" + group +
                                                            "\", which has an empty or \".\" part");
                }
                if (end == group.size()) break;
                begin = end + 1;
            }
            // Duplicates are compared after conversion, so two different library names that give
            // the same group are caught here.
            if (!names.insert(group).second) {
                return fail(library_path + ".name", "library group \"" + group + "\" is written twice");
            }
            if (!check_library(library, library_path)) return false;
        }
        return true;
    }

    // Counts the records the library's dataset will hold, then checks forced counts, never-written
    // datasets, child names and finally every index key position against that count.
    bool check_library(const LibrarySpec& library, const std::string& path) {
        std::uint64_t records = 0;
        if (library.raw_records) {
            // Raw records and entries cannot be combined, because entries are laid out by
            // add_entry and raw records are written as given.
            if (!library.entries.empty()) return fail(path, "give either entries or raw records, not both");
            if (!check_raw_records(*library.raw_records, path + ".raw_records")) return false;
            records = library.raw_records->size();
        } else {
            for (std::size_t i = 0; i < library.entries.size(); ++i) {
                const EntrySpec& entry = library.entries[i];
                const std::string entry_path = path + "." + at("entries", i);
                const std::size_t length = entry_text_length(entry);
                // kMaxEntryText limits the joined text, so the '=' separator counts toward it.
                if (length > static_cast<std::size_t>(kMaxEntryText)) {
                    return fail(entry_path, "the entry's text (key, separator and value) has " +
                                                std::to_string(length) + " characters; at most " +
                                                std::to_string(kMaxEntryText) + " fit");
                }
                // Entries cannot contain NUL, while raw records may, since write_raw_records
                // copies their bytes verbatim.
                if ((entry.key && entry.key->find('\0') != std::string::npos) ||
                    (entry.value && entry.value->find('\0') != std::string::npos)) {
                    return fail(entry_path, "key and value cannot hold a NUL character");
                }
                if (entry.records && (*entry.records < 1 || *entry.records > kMaxForcedRecords)) {
                    return fail(entry_path + ".records", "must be from 1 to " + std::to_string(kMaxForcedRecords));
                }
                // The sum is kept in 64 bits, so many large entries cannot overflow before the
                // limit check below.
                records += entry_record_count(entry);
            }
        }
        // This limit is checked before a never-written count replaces `records`, so it covers
        // entries and raw records only.
        if (records > kMaxLibraryRecords) {
            return fail(path, std::to_string(records) + " records; a library holds at most " +
                                  std::to_string(kMaxLibraryRecords));
        }
        // A never-written dataset needs no entries, no raw records and an existing dataset. Its
        // count then bounds the index positions below.
        if (library.unwritten_records) {
            if (records > 0 || library.no_dataset) {
                return fail(path + ".unwritten", "a never-written dataset takes no entries or records");
            }
            records = *library.unwritten_records;
        }
        if (library.no_dataset && records > 0) {
            return fail(path, "a library without a record dataset cannot have entries or records");
        }
        // Work-file and coverage names are checked separately, each list on its own. Further
        // datasets and named types share one namespace with the fixed names.
        if (!check_link_names(library.workfiles, path + ".workfiles") ||
            !check_link_names(library.coverage, path + ".coverage") || !check_further_objects(library, path)) {
            return false;
        }
        if (!library.indexes) return true;

        std::set<std::string> index_names;
        // Index names must be unique within a library. The path names an index by its name rather
        // than its position.
        for (const IndexSpec& index : *library.indexes) {
            const std::string index_path = path + ".indexes." + index.name;
            if (!plain_link_name(index.name)) return fail(index_path, "not a valid index name");
            if (!index_names.insert(index.name).second) return fail(index_path, "index written twice");
            std::set<std::string> keys;
            for (std::size_t k = 0; k < index.keys.size(); ++k) {
                const IndexKeySpec& key = index.keys[k];
                const std::string key_path = at(index_path, k);
                if (key.key.empty()) return fail(key_path + ".key", "a key needs a name");
                if (!keys.insert(key.key).second)
                    return fail(key_path + ".key", "key \"" + key.key + "\" written twice");
                // An unreadable key gets only its name checked. It is written as a zero-filled
                // integer attribute, not a reference, so its positions are never used.
                if (key.unreadable) continue;
                const bool by_entry = key.select == IndexKeySpec::Select::entries;
                std::uint64_t limit = records;
                // A key with a target selects records of that object. target_records returns the
                // maximum uint64 value for objects whose size is not known here, and any position
                // then passes.
                if (key.target) {
                    if (by_entry) return fail(key_path + ".entries", "a key with a target selects \"records\"");
                    auto target_limit = target_records(library, *key.target, records);
                    if (!target_limit) {
                        return fail(key_path + ".target", "\"" + *key.target + "\" names nothing in the library");
                    }
                    limit = *target_limit;
                } else {
                    // A key without a target refers to the library's own record dataset, so that
                    // dataset has to exist.
                    if (library.no_dataset) return fail(key_path, "the library has no record dataset to refer to");
                    // Selecting by entry needs the entry boundaries that write_library derives
                    // from entries. Raw records have no such boundaries.
                    if (by_entry && library.raw_records) {
                        return fail(key_path + ".entries", "the library has raw records, select \"records\" instead");
                    }
                    if (by_entry) limit = library.entries.size();
                }
                for (std::size_t p = 0; p < key.positions.size(); ++p) {
                    // Positions are zero-based. With a limit of 5, positions 0 to 4 pass and 5
                    // fails.
                    if (key.positions[p] >= limit) {
                        return fail(at(key_path + (by_entry ? ".entries" : ".records"), p),
                                    std::to_string(key.positions[p]) + " is past the last of " + std::to_string(limit) +
                                        (by_entry ? " entries" : " records"));
                    }
                }
            }
        }
        return true;
    }

    // Only the text length is checked. add_entry and write_raw_records truncate to
    // kRecordTextChars anyway, so a longer name would be silently cut.
    bool check_raw_records(const std::vector<RawRecordSpec>& raw_records, const std::string& path) {
        for (std::size_t i = 0; i < raw_records.size(); ++i) {
            const std::size_t size = raw_records[i].name.size();
            if (size > static_cast<std::size_t>(kRecordTextChars)) {
                return fail(at(path, i) + ".name", "a record holds at most " + std::to_string(kRecordTextChars) +
                                                       " characters, got " + std::to_string(size));
            }
        }
        return true;
    }

    // Further datasets and named types: plain names, none twice, none that
    // a part the writer makes itself takes.
    bool check_further_objects(const LibrarySpec& library, const std::string& path) {
        // Seeded with the names the writer itself creates, so a further dataset or named type can
        // never overwrite them or collide with another of its kind.
        std::set<std::string> taken = {kRecordDatasetName, kDocumentDatasetName, kIndexGroupName, kWorkfilesGroupName,
                                       kCoverageGroupName};
        auto check_name = [&](const std::string& name, const std::string& name_path) {
            if (!plain_link_name(name)) return fail(name_path, "not a valid object name");
            if (!taken.insert(name).second) return fail(name_path, "\"" + name + "\" is taken");
            return true;
        };
        for (std::size_t i = 0; i < library.datasets.size(); ++i) {
            const DatasetSpec& dataset = library.datasets[i];
            const std::string dataset_path = path + "." + at("datasets", i);
            if (!check_name(dataset.name, dataset_path + ".name") ||
                !check_raw_records(dataset.records, dataset_path + ".records")) {
                return false;
            }
        }
        for (std::size_t i = 0; i < library.named_types.size(); ++i) {
            if (!check_name(library.named_types[i], path + "." + at("named_types", i))) return false;
        }
        return true;
    }

    // How many records a key's target holds: a further dataset its records,
    // the record dataset the library's; objects without records take any
    // selection. None when the library has no such object.
    static std::optional<std::uint64_t> target_records(const LibrarySpec& library, const std::string& target,
                                                       std::uint64_t records) {
        // A further dataset's size comes from its raw records, which is exactly how many
        // write_further_objects writes.
        for (const DatasetSpec& dataset : library.datasets) {
            if (dataset.name == target) return dataset.records.size();
        }
        // A path from the root: a dataset of another library, written before
        // this one; its records are not counted here.
        if (!target.empty() && target.front() == '/') return std::numeric_limits<std::uint64_t>::max();
        // The record dataset counts only when the library has one. Its size is the library's
        // record count.
        if ((target == kRecordDatasetName || target == kDocumentDatasetName) && !library.no_dataset) return records;
        const bool named_type =
            std::find(library.named_types.begin(), library.named_types.end(), target) != library.named_types.end();
        // Work-file and coverage groups exist only when their lists are non-empty, because
        // write_int_datasets creates nothing for an empty list.
        if (named_type || target == kIndexGroupName || (target == kWorkfilesGroupName && !library.workfiles.empty()) ||
            (target == kCoverageGroupName && !library.coverage.empty())) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        return std::nullopt;
    }

    // Used for work-file and coverage dataset names. Each name must be unique within its own list.
    bool check_link_names(const std::vector<std::string>& names, const std::string& path) {
        std::set<std::string> seen;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!plain_link_name(names[i])) return fail(at(path, i), "not a valid dataset name");
            if (!seen.insert(names[i]).second) return fail(at(path, i), "\"" + names[i] + "\" written twice");
        }
        return true;
    }

    std::string* error_;
};

// ---------------------------------------------------------------- writing

// Writes records into the record dataset a block at a time.
class RecordBlockWriter {
public:
    // The block holds min(total, 16384) records, so a small library does not allocate a full
    // block. The file dataspace is fetched once and reselected on each flush. Callers only use a
    // writer with total > 0: write_records returns early on zero and write_raw_records returns
    // early on an empty list.
    RecordBlockWriter(hid_t dataset, hid_t memory_type, std::uint64_t total)
        : dataset_(dataset), memory_type_(memory_type), file_space_(HDFDget_space(dataset, GLH_HERE)) {
        block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(total, kWriteBlockRecords)));
    }

    // The next record to fill, zeroed; null when writing a full block failed.
    glh_record* next() {
        // A full block is written before it is reused. flush() resets fill_ to 0, so the new
        // record lands at the start of the block.
        if (fill_ == block_.size() && !flush()) return nullptr;
        glh_record& record = block_[fill_++];
        // Zeroing leaves unset fields at 0 and pads the text with zeros.
        record = glh_record{};
        return &record;
    }

    // Writes what the block holds.
    bool flush() {
        // An empty block writes nothing and succeeds, so the final flush after an exact multiple
        // of blocks is harmless.
        if (fill_ == 0) return true;
        // A failure to get the dataspace in the constructor shows up here, on the first flush that
        // has records to write.
        if (!file_space_) return false;
        // Blocks go into the file one after another. After two full blocks, the third starts at
        // record 32768.
        const hsize_t start[1] = {written_};
        const hsize_t count[1] = {fill_};
        if (HDFSselect_hyperslab(file_space_.get(), H5S_SELECT_SET, start, nullptr, count, nullptr, GLH_HERE) < 0) {
            return false;
        }
        // The memory space has fill_ elements, so a partial last block writes only the records it
        // holds.
        DataspaceId memory(HDFScreate_simple(1, count, nullptr, GLH_HERE));
        if (!memory) return false;
        if (HDFDwrite(dataset_, memory_type_, memory.get(), file_space_.get(), H5P_DEFAULT, block_.data(), GLH_HERE) <
            0) {
            return false;
        }
        // Advanced only after a successful write, so written_ always counts records actually in
        // the file.
        written_ += fill_;
        fill_ = 0;
        return true;
    }

private:
    // dataset_ and memory_type_ are plain ids that the caller keeps open while the writer is in
    // use.
    hid_t dataset_;
    hid_t memory_type_;
    DataspaceId file_space_;
    std::vector<glh_record> block_;
    // Records in block_ that are not yet written. written_ counts records already written and is
    // also the file offset of the next block.
    std::size_t fill_ = 0;
    hsize_t written_ = 0;
};

// Copies at most kRecordTextChars characters and writes a terminator right after them, so longer
// text is cut.
void copy_text(glh_record& record, std::string_view text) {
    const std::size_t size = std::min(text.size(), static_cast<std::size_t>(kRecordTextChars));
    if (size > 0) std::memcpy(record.name, text.data(), size);
    record.name[size] = '\0';
}

// Writes one file's contents into an already created file. It holds the record types and the
// one-element dataspace that every part of the file shares.
class FileWriter {
public:
    FileWriter(const GlhFileSpec& description, std::string* error) : description_(description), error_(error) {}

    // Sets up the types and the shared dataspace, then writes the file header and each repository
    // in order. Everything after the first failure is skipped, and `error` holds that failure.
    bool write(hid_t file) {
        file_ = file;
        memory_type_ = DatatypeId(build_record_type(GLH_HERE));
        if (!memory_type_) return fail("(top level)", "cannot build the record type");
        if (description_.record_layout == RecordLayout::packed) {
            stored_type_ = DatatypeId(build_packed_type());
            if (!stored_type_) return fail("record_layout", "cannot build the packed record type");
        }
        const hsize_t one[1] = {1};
        single_space_ = DataspaceId(HDFScreate_simple(1, one, nullptr, GLH_HERE));
        if (!single_space_) return fail("(top level)", "cannot create a dataspace");

        GroupId root(HDFGopen(file, "/", GLH_HERE));
        if (!root) return fail("(top level)", "cannot open the root group");
        // The computed values are used only when the header mode is computed.
        if (!write_header(root.get(), kFileHeaderName, description_.file_header,
                          {0, kRecordIntegers, kRecordTextBytes})) {
            return fail("file_header", "cannot write the File_Header attribute");
        }
        for (std::size_t r = 0; r < description_.repositories.size(); ++r) {
            if (!write_repository(root.get(), description_.repositories[r], at("repositories", r))) return false;
        }
        return true;
    }

private:
    bool fail(const std::string& path, const std::string& message) {
        if (error_ != nullptr) *error_ = path + ": " + message;
        return false;
    }

    // Returns the packed type when the packed layout was chosen, and the memory record type
    // otherwise.
    hid_t stored_type() const { return stored_type_ ? stored_type_.get() : memory_type_.get(); }

    // Puts the name at offset 0 and the fields right after it at kRecordTextBytes, in a compound
    // of exactly kPackedRecordBytes, so no padding is left.
    static hid_t build_packed_type() {
        return build_record_compound(kPackedRecordBytes, kRecordTextBytes, 0, GLH_HERE);
    }

    // Creates a one-dimensional 32-bit integer attribute holding `values`.
    bool write_int_attribute(hid_t object, const char* name, const std::vector<std::int32_t>& values) {
        // The file stores little-endian 32-bit values. For an empty vector the attribute has zero
        // elements and the write gets a dummy pointer instead of a null one.
        const hsize_t dims[1] = {values.size()};
        DataspaceId space(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
        if (!space) return false;
        AttributeId attribute(HDFAcreate(object, name, H5T_STD_I32LE, space.get(), GLH_HERE));
        if (!attribute) return false;
        const int none = 0;
        const int* data = values.empty() ? &none : reinterpret_cast<const int*>(values.data());
        return HDFAwriteNativeInt(attribute.get(), data, GLH_HERE) >= 0;
    }

    bool write_header(hid_t object, const char* name, const HeaderSpec& header,
                      const std::vector<std::int32_t>& computed) {
        // absent writes nothing and given writes the described values as they are. computed leaves
        // the switch and writes the values the caller derived.
        switch (header.mode) {
            case HeaderSpec::Mode::absent:
                return true;
            case HeaderSpec::Mode::given:
                return write_int_attribute(object, name, header.values);
            case HeaderSpec::Mode::computed:
                break;
        }
        return write_int_attribute(object, name, computed);
    }

    // Opens the named child group of `parent`, creating it when missing.
    static GroupId open_or_create_group(hid_t parent, const std::string& name) {
        // An existing child is opened. A missing one, or a failed existence test, leads to a
        // create attempt.
        if (HDFLexists(parent, name.c_str(), GLH_HERE) >= 1) return GroupId(HDFGopen(parent, name.c_str(), GLH_HERE));
        return GroupId(HDFGcreate(parent, name.c_str(), GLH_HERE));
    }

    // The tag was checked before any file was created, so `type` is valid here. The group is
    // created, not opened, which relies on the checker's rule that each repository group is
    // unique. The computed header is {0, type}.
    bool write_repository(hid_t root, const RepositorySpec& repository, const std::string& path) {
        const int type = glh_repository_type(repository.tag);
        const std::string group_name = repository_group_name(type, repository.set);
        GroupId group(HDFGcreate(root, group_name.c_str(), GLH_HERE));
        if (!group) return fail(path, "cannot create the group " + group_name);
        if (!write_header(group.get(), kRepositoryHeaderName, repository.header, {0, type})) {
            return fail(path + ".header", "cannot write the Repository_Header attribute");
        }
        for (std::size_t l = 0; l < repository.libraries.size(); ++l) {
            if (!write_library(group.get(), type, repository.libraries[l], path + "." + at("libraries", l))) {
                return false;
            }
        }
        return true;
    }

    // The library group: one group per part of the converted name, the
    // outer ones created when missing.
    GroupId create_library_group(hid_t repository, const std::string& group_name) {
        GroupId current;
        std::size_t begin = 0;
        while (true) {
            const std::size_t end = std::min(group_name.find('/', begin), group_name.size());
            const hid_t parent = current ? current.get() : repository;
            GroupId next = open_or_create_group(parent, group_name.substr(begin, end - begin));
            if (!next) return GroupId();
            current = std::move(next);
            if (end == group_name.size()) return current;
            begin = end + 1;
        }
    }

    // Writes the group, the record dataset, the header, the work-file and coverage groups and the
    // further objects, and writes the indexes last. Keys name their datasets by path and open
    // target datasets, so those datasets must already exist.
    bool write_library(hid_t repository, int type, const LibrarySpec& library, const std::string& path) {
        const std::string group_name = library_group_name(library.name);
        GroupId group = create_library_group(repository, group_name);
        if (!group) return fail(path, "cannot create the library group \"" + group_name + "\"");

        // First record of every entry, and one past the last record.
        std::vector<std::uint64_t> first_record;
        std::uint64_t total = 0;
        if (library.unwritten_records) {
            total = *library.unwritten_records;
        } else if (library.raw_records) {
            total = library.raw_records->size();
        } else {
            first_record.reserve(library.entries.size() + 1);
            for (const EntrySpec& entry : library.entries) {
                first_record.push_back(total);
                total += entry_record_count(entry);
            }
            first_record.push_back(total);
        }

        const char* dataset_name = dataset_name_for(type);
        DatasetId dataset;
        // Without a dataset, `dataset` stays empty. The checker has then rejected every key that
        // lacks a target, so write_indexes never needs a record selection.
        if (!library.no_dataset) {
            const hsize_t dims[1] = {total};
            DataspaceId space(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
            if (!space) return fail(path, "cannot create the record dataspace");
            PlistId create;
            // A never-written dataset is chunked and gets a fill record built from unwritten_fill.
            // write_records writes nothing for it, so every record reads as that fill. The name is
            // cut to kRecordTextChars, and the zeroed record keeps it terminated.
            if (library.unwritten_records) {
                glh_record fill{};
                std::copy(library.unwritten_fill.fields.begin(), library.unwritten_fill.fields.end(), fill.fields);
                const std::size_t size =
                    std::min(library.unwritten_fill.name.size(), static_cast<std::size_t>(kRecordTextChars));
                std::memcpy(fill.name, library.unwritten_fill.name.data(), size);
                create = PlistId(HDFPcreateChunkedWithFill(1024, memory_type_.get(), &fill, GLH_HERE));
                if (!create) return fail(path + ".unwritten", "cannot make the chunked dataset's creation list");
            }
            dataset = DatasetId(HDFDcreate(group.get(), dataset_name, stored_type(), space.get(),
                                           create ? create.get() : H5P_DEFAULT, GLH_HERE));
            if (!dataset) return fail(path, std::string("cannot create the dataset ") + dataset_name);
            if (!write_records(dataset.get(), library, total)) {
                return fail(path, std::string("cannot write the records of ") + dataset_name);
            }
        }

        // For raw and never-written records each record counts as one entry. Otherwise the count
        // is the number of described entries.
        const std::int32_t entries = static_cast<std::int32_t>(library.raw_records || library.unwritten_records ? total : library.entries.size());
        // For entries of 1, 3 and 2 records the computed header is {6, 0, 0, 0, 0, 0, 3, 0}.
        if (!write_header(group.get(), kLibraryHeaderName, library.header,
                          {static_cast<std::int32_t>(total), 0, 0, 0, 0, 0, entries, 0})) {
            return fail(path + ".header", "cannot write the Library_Header attribute");
        }
        if (!write_int_datasets(group.get(), kWorkfilesGroupName, library.workfiles)) {
            return fail(path + ".workfiles", "cannot write the work-file datasets");
        }
        if (!write_int_datasets(group.get(), kCoverageGroupName, library.coverage)) {
            return fail(path + ".coverage", "cannot write the coverage datasets");
        }
        if (!write_further_objects(group.get(), library, path)) return false;
        if (library.indexes) {
            return write_indexes(group.get(), dataset, dataset_name, library, first_record, path);
        }
        return true;
    }

    // Nothing is written for zero records or a never-written dataset. Entries go through the block
    // writer, and the final flush writes the partial last block.
    bool write_records(hid_t dataset, const LibrarySpec& library, std::uint64_t total) {
        if (total == 0 || library.unwritten_records) return true;
        if (library.raw_records) return write_raw_records(dataset, *library.raw_records);
        RecordBlockWriter writer(dataset, memory_type_.get(), total);
        for (const EntrySpec& entry : library.entries) {
            if (!add_entry(writer, entry)) return false;
        }
        return writer.flush();
    }

    // HDF5 converts the memory records to the dataset's type by member names,
    // so a dataset of fewer members takes them as well.
    bool write_raw_records(hid_t dataset, const std::vector<RawRecordSpec>& raw_records) {
        // The same path writes further datasets, which may hold no records at all.
        if (raw_records.empty()) return true;
        RecordBlockWriter writer(dataset, memory_type_.get(), raw_records.size());
        for (const RawRecordSpec& raw : raw_records) {
            glh_record* record = writer.next();
            if (record == nullptr) return false;
            std::copy(raw.fields.begin(), raw.fields.end(), record->fields);
            // Verbatim, NULs included; the record's text area stays
            // terminated after the last byte given.
            const std::size_t size = std::min(raw.name.size(), static_cast<std::size_t>(kRecordTextChars));
            std::memcpy(record->name, raw.name.data(), size);
        }
        return writer.flush();
    }

    // The further datasets and named types of a library.
    bool write_further_objects(hid_t library_group, const LibrarySpec& library, const std::string& path) {
        for (std::size_t i = 0; i < library.datasets.size(); ++i) {
            const DatasetSpec& described = library.datasets[i];
            const std::string dataset_path = path + "." + at("datasets", i);
            // With both members the type is the file's record type.
            DatatypeId own_type;
            if (!described.has_fields || !described.has_name) {
                own_type = DatatypeId(build_record_compound(
                    described.has_fields ? kRecordIntegers * sizeof(std::int32_t) : kRecordTextBytes,
                    described.has_fields ? std::optional<std::size_t>(0) : std::nullopt,
                    described.has_name ? std::optional<std::size_t>(0) : std::nullopt, GLH_HERE));
                if (!own_type) return fail(dataset_path, "cannot build the dataset's type");
            }
            const hsize_t dims[1] = {described.records.size()};
            DataspaceId space(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
            if (!space) return fail(dataset_path, "cannot create the dataspace");
            const hid_t type = own_type ? own_type.get() : stored_type();
            DatasetId dataset(
                HDFDcreate(library_group, described.name.c_str(), type, space.get(), H5P_DEFAULT, GLH_HERE));
            if (!dataset) return fail(dataset_path, "cannot create the dataset " + described.name);
            if (!write_raw_records(dataset.get(), described.records)) {
                return fail(dataset_path, "cannot write the records of " + described.name);
            }
        }
        for (std::size_t i = 0; i < library.named_types.size(); ++i) {
            DatatypeId type(build_record_type(GLH_HERE));
            if (!type || HDFTcommit(library_group, library.named_types[i].c_str(), type.get(), GLH_HERE) < 0) {
                return fail(path + "." + at("named_types", i), "cannot commit the type " + library.named_types[i]);
            }
        }
        return true;
    }

    // The head record carries the entry's fields, its span (0 for a single
    // record), the length of its first piece of text and the key length;
    // each continuation record carries only its piece and that piece's
    // length in field 12.
    static bool add_entry(RecordBlockWriter& writer, const EntrySpec& entry) {
        // With N = kRecordTextChars and 2N+1 characters of text, three records get pieces of N, N
        // and 1 characters, and the head's span is 3. A forced count above what the text needs
        // adds records with empty pieces. A lower count writes only the first pieces.
        const EntryText text = entry_text(entry);
        const std::size_t count = entry_record_count(entry);
        const std::size_t piece_size = static_cast<std::size_t>(kRecordTextChars);
        for (std::size_t r = 0; r < count; ++r) {
            glh_record* record = writer.next();
            if (record == nullptr) return false;
            const std::size_t offset = r * piece_size;
            std::string_view piece;
            if (offset < text.text.size()) {
                piece = std::string_view(text.text).substr(offset, piece_size);
            }
            copy_text(*record, piece);
            if (r == 0) {
                std::copy(entry.fields.begin(), entry.fields.end(), record->fields);
                // A described span replaces the computed one.
                record->fields[kFieldSpan] = count == 1 ? 0 : static_cast<std::int32_t>(count);
                if (entry.span) record->fields[kFieldSpan] = *entry.span;
                // The key length comes from entry_text: the characters before '=', or 0 when there
                // is no key.
                record->fields[kFieldKeyLength] = static_cast<std::int32_t>(text.key_length);
            }
            // Set on every record, the head included, because each record carries its own piece.
            record->fields[kFieldTextLength] = static_cast<std::int32_t>(piece.size());
        }
        return true;
    }

    // A group of small integer datasets whose content no reader interprets.
    static bool write_int_datasets(hid_t library, const char* group_name, const std::vector<std::string>& names) {
        if (names.empty()) return true;
        GroupId group(HDFGcreate(library, group_name, GLH_HERE));
        if (!group) return false;
        const hsize_t dims[1] = {1};
        DataspaceId space(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
        if (!space) return false;
        const int zero = 0;
        for (const std::string& name : names) {
            DatasetId dataset(HDFDcreate(group.get(), name.c_str(), H5T_STD_I32LE, space.get(), H5P_DEFAULT, GLH_HERE));
            if (!dataset) return false;
            if (HDFDwrite(dataset.get(), H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &zero, GLH_HERE) < 0) {
                return false;
            }
        }
        return true;
    }

    // Creates the Index group and one property list shared by all tracked key groups. The record
    // dataspace is fetched once and reselected for each key, because select_records always starts
    // a new selection. The `records` vector is reused from key to key.
    bool write_indexes(hid_t library_group, const DatasetId& dataset, const char* dataset_name,
                       const LibrarySpec& library, const std::vector<std::uint64_t>& first_record,
                       const std::string& path) {
        GroupId index_root(HDFGcreate(library_group, kIndexGroupName, GLH_HERE));
        if (!index_root) return fail(path + ".indexes", "cannot create the Index group");
        // By_Name groups keep their attributes' creation order, indexed, so
        // that readers visit keys in the order they were written.
        PlistId key_group_plist(HDFPcreateGroupCreate(GLH_HERE));
        if (!key_group_plist ||
            HDFPset_attr_creation_order(key_group_plist.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED,
                                        GLH_HERE) < 0) {
            return fail(path + ".indexes", "cannot make the key group property list");
        }
        DataspaceId selection;
        if (dataset) {
            selection = DataspaceId(HDFDget_space(dataset.get(), GLH_HERE));
            if (!selection) return fail(path + ".indexes", "cannot get the record dataspace");
        }
        std::vector<hsize_t> records;
        for (const IndexSpec& index : *library.indexes) {
            const std::string index_path = path + ".indexes." + index.name;
            GroupId index_group(HDFGcreate(index_root.get(), index.name.c_str(), GLH_HERE));
            if (!index_group) return fail(index_path, "cannot create the index group");
            // The earliest format bounds while the group and its keys are
            // made: a version 1 object header keeps every key in it.
            if (index.compact_untracked &&
                HDFFset_libver_bounds(file_, H5F_LIBVER_EARLIEST, H5F_LIBVER_LATEST, GLH_HERE) < 0) {
                return fail(index_path, "cannot set the format bounds of untracked keys");
            }
            const bool keys_written = write_keys(index_group.get(), index, key_group_plist.get(), selection,
                                                 library_group, dataset_name, library, first_record, records,
                                                 index_path);
            if (index.compact_untracked &&
                HDFFset_libver_bounds(file_, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST, GLH_HERE) < 0) {
                return fail(index_path, "cannot set the format bounds back");
            }
            // Checked only after the bounds are restored, so a failure here never leaves the
            // earliest bounds in place.
            if (!keys_written) return false;
        }
        return true;
    }

    // The By_Name group of one index and its keys.
    bool write_keys(hid_t index_group, const IndexSpec& index, hid_t key_group_plist, const DataspaceId& selection,
                    hid_t library_group, const char* dataset_name, const LibrarySpec& library,
                    const std::vector<std::uint64_t>& first_record, std::vector<hsize_t>& records,
                    const std::string& index_path) {
        // Untracked indexes use the default group creation, without creation-order tracking.
        GroupId key_group(index.compact_untracked
                              ? HDFGcreate(index_group, kKeyGroupName, GLH_HERE)
                              : HDFGcreateWithPlist(index_group, kKeyGroupName, key_group_plist, GLH_HERE));
        if (!key_group) return fail(index_path, "cannot create the By_Name group");
        for (std::size_t k = 0; k < index.keys.size(); ++k) {
            const IndexKeySpec& key = index.keys[k];
            const std::string key_path = at(index_path, k);
            // An unreadable key is a zero-filled integer attribute of unreadable_values elements,
            // for example [0, 0, 0] for 3, rather than a reference.
            if (key.unreadable) {
                if (!write_int_attribute(key_group.get(), key.key.c_str(),
                                         std::vector<std::int32_t>(key.unreadable_values, 0))) {
                    return fail(key_path, "cannot write the key \"" + key.key + "\"");
                }
                continue;
            }
            selected_records(key, first_record, records);
            DataspaceId target_space;
            if (key.target) {
                target_space = target_selection_space(library_group, library, *key.target, records);
                if (!target_space) return fail(key_path, "cannot make a selection in \"" + *key.target + "\"");
            }
            // A key without a target selects in the record dataspace that all such keys share.
            const hid_t space = key.target ? target_space.get() : selection.get();
            if (!select_records(space, records)) {
                return fail(key_path, "cannot select the records of key \"" + key.key + "\"");
            }
            // The target is resolved from the library group. A path starting with '/' is resolved
            // from the file root instead.
            const char* target = key.target ? key.target->c_str() : dataset_name;
            if (!write_reference(key_group.get(), key.key.c_str(), library_group, target, space)) {
                return fail(key_path, "cannot write the key \"" + key.key + "\"");
            }
        }
        return true;
    }

    // The dataspace a key with a target selects in: the target dataset's
    // own, or for an object without records one just long enough for the
    // positions selected.
    static DataspaceId target_selection_space(hid_t library_group, const LibrarySpec& library,
                                              const std::string& target, const std::vector<hsize_t>& records) {
        // The target is non-empty because the checker rejects an empty one, so front() has a
        // character to read. A failed open returns an invalid id, which the caller reports.
        const bool further_dataset = std::any_of(library.datasets.begin(), library.datasets.end(),
                                                 [&](const DatasetSpec& dataset) { return dataset.name == target; });
        if (further_dataset || target == kRecordDatasetName || target == kDocumentDatasetName ||
            target.front() == '/') {
            DatasetId dataset(HDFDopen(library_group, target.c_str(), GLH_HERE));
            return DataspaceId(dataset ? HDFDget_space(dataset.get(), GLH_HERE) : -1);
        }
        // For objects without records the space has max+1 elements: positions {2, 7} give 8, and
        // no positions give 1.
        const hsize_t dims[1] = {records.empty() ? 1 : *std::max_element(records.begin(), records.end()) + 1};
        return DataspaceId(HDFScreate_simple(1, dims, nullptr, GLH_HERE));
    }

    // Record positions a key selects, in the key's order.
    static void selected_records(const IndexKeySpec& key, const std::vector<std::uint64_t>& first_record,
                                 std::vector<hsize_t>& records) {
        // Entries expand to their record ranges in the key's order. With first_record {0, 1, 4,
        // 6}, entries {2, 0} give records 4, 5, 0. Every entry position is below the entry count,
        // so first_record[entry + 1] always exists.
        records.clear();
        if (key.select == IndexKeySpec::Select::records) {
            records.assign(key.positions.begin(), key.positions.end());
            return;
        }
        for (std::uint64_t entry : key.positions) {
            for (std::uint64_t r = first_record[entry]; r < first_record[entry + 1]; ++r) records.push_back(r);
        }
    }

    // Selects the records in `space`: runs of a hyperslab union when the
    // positions increase (HDF5 yields those in increasing order anyway),
    // else single points, which HDF5 yields in the order given.
    static bool select_records(hid_t space, const std::vector<hsize_t>& records) {
        // No positions selects nothing, and the reference then points to an empty region.
        if (records.empty()) return HDFSselect_none(space, GLH_HERE) >= 0;
        // greater_equal makes repeated positions count as not increasing, so {2, 2} is selected as
        // points.
        const bool increasing =
            std::adjacent_find(records.begin(), records.end(), std::greater_equal<hsize_t>()) == records.end();
        if (!increasing) {
            return HDFSselect_elements(space, H5S_SELECT_SET, records.size(), records.data(), GLH_HERE) >= 0;
        }
        // {3, 4, 5, 9} becomes a run of 3 records starting at 3, ORed with a run of 1 starting at
        // 9.
        H5S_seloper_t op = H5S_SELECT_SET;
        std::size_t begin = 0;
        while (begin < records.size()) {
            std::size_t end = begin + 1;
            while (end < records.size() && records[end] == records[end - 1] + 1) ++end;
            const hsize_t start[1] = {records[begin]};
            const hsize_t count[1] = {end - begin};
            if (HDFSselect_hyperslab(space, op, start, nullptr, count, nullptr, GLH_HERE) < 0) return false;
            op = H5S_SELECT_OR;
            begin = end;
        }
        return true;
    }

    bool write_reference(hid_t key_group, const char* key, hid_t library_group, const char* dataset_name,
                         hid_t selection) {
        hdset_reg_ref_t reference;
        HDF_alloc_hdset_reg_ref_t(reference);
        // The reference takes the selection currently set on `selection`, so select_records must
        // run first.
        if (HDFRcreateDatasetRegion(&reference, library_group, dataset_name, selection, GLH_HERE) < 0) return false;
        // The attribute stores a single reference, using the shared one-element dataspace.
        AttributeId attribute(HDFAcreate(key_group, key, H5T_STD_REF_DSETREG, single_space_.get(), GLH_HERE));
        if (!attribute) return false;
        return HDFAwriteStdRefDsetreg(attribute.get(), &reference, GLH_HERE) >= 0;
    }

    // A reference, so the description must outlive the writer.
    const GlhFileSpec& description_;
    std::string* error_;
    hid_t file_ = -1;  // the file being written
    DatatypeId memory_type_;
    DatatypeId stored_type_;    // packed layout only
    DataspaceId single_space_;  // one element, for key attributes
};

void remove_quietly(const std::string& path) {
    // Errors are ignored, so a failed removal never replaces the message that explains the
    // original failure.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// A key and a value give "key=value", and the key length marks where the key ends. An empty key is
// treated as no key, so the value stands alone with key length 0. With neither key nor value the
// text is empty.
EntryText entry_text(const EntrySpec& entry) {
    const bool has_key = entry.key && !entry.key->empty();
    if (has_key && entry.value) return {*entry.key + "=" + *entry.value, entry.key->size()};
    if (has_key) return {*entry.key, entry.key->size()};
    if (entry.value) return {*entry.value, 0};
    return {};
}

std::size_t entry_record_count(const EntrySpec& entry) {
    // A forced count above zero wins over the text: forcing 4 records for 3 characters gives 4.
    if (entry.records && *entry.records > 0) return static_cast<std::size_t>(*entry.records);
    return records_for_text(entry_text_length(entry));
}

bool write_glh_file(const GlhFileSpec& description, const std::string& path, std::string* error) {
    // Set once the file exists, so the exception handlers know whether there is a file to remove.
    bool created = false;
    try {
        if (path.empty()) {
            if (error != nullptr) *error = "no output path given";
            return false;
        }
        // The description is checked before the file is created, so an invalid description leaves
        // no file behind.
        if (!DescriptionChecker(error).check(description)) return false;

        PlistId access(HDFdenseStorageProperty(GLH_HERE));
        if (!access) {
            if (error != nullptr) *error = "cannot make the file access property list";
            return false;
        }
        FileId file(HDFFcreate(path.c_str(), H5P_DEFAULT, access.get(), GLH_HERE));
        // The access list is needed only to create the file.
        access.close();
        if (!file) {
            if (error != nullptr) *error = "cannot create " + path;
            return false;
        }
        created = true;
        // Every id the writer opens is closed when it returns, before the
        // file is.
        const bool written = FileWriter(description, error).write(file.get());
        // The file is closed explicitly so that a close error counts as a failure. That message is
        // set only when writing succeeded, so a writer failure keeps its own message.
        const herr_t closed = file.close();
        if (written && closed < 0 && error != nullptr) *error = "cannot close " + path;
        if (!written || closed < 0) {
            // Removing the file ensures a failed write leaves no partial file behind.
            remove_quietly(path);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = std::string("writing ") + path + " failed: " + e.what();
    } catch (...) {
        if (error != nullptr) *error = "writing " + path + " failed";
    }
    if (created) remove_quietly(path);
    return false;
}

// Parses the JSON and writes the result. A parse failure reports through the same `error` and
// creates no file.
bool write_glh_file(const nlohmann::json& description, const std::string& path, std::string* error) {
    std::optional<GlhFileSpec> parsed = parse_glh_description(description, error);
    if (!parsed) return false;
    return write_glh_file(*parsed, path, error);
}

}  // namespace glh
