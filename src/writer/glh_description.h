// A GLH file described as plain data: what the writer (glh_writer.h) turns
// into a file. The JSON form of the description is documented in
// docs/glh-json-format.md; parse_glh_description reads it into these
// structures. Programs that need large files (benchmarks) fill the
// structures directly.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "glh/glh_layout.h"

namespace glh {

// An integer header attribute (File_Header, Repository_Header,
// Library_Header): the values the writer computes, values given as they are,
// or no attribute at all.
struct HeaderSpec {
    enum class Mode { computed, given, absent };
    Mode mode = Mode::computed;
    std::vector<std::int32_t> values;  // used with Mode::given

    static HeaderSpec given(std::vector<std::int32_t> values) { return {Mode::given, std::move(values)}; }
    static HeaderSpec absent() { return {Mode::absent, {}}; }
};

// How the record dataset stores its two members. native: exactly the memory
// compound of 1060 bytes ("fields" at 0, "name" at 56). packed: "name" at 0
// and "fields" at 1001, 1057 bytes, so a read converts by member names.
enum class RecordLayout { native, packed };

using RecordFields = std::array<std::int32_t, kRecordIntegers>;

// One logical entry. The writer derives the text and fields 4, 12 and 13
// from key and value; the values given for those three fields are replaced.
struct EntrySpec {
    RecordFields fields{};
    std::optional<std::string> key;
    std::optional<std::string> value;
    // Replaces the head record's field 4 after the writer has set it.
    std::optional<std::int32_t> span;
    // Number of records written for the entry instead of the number its
    // text needs: records past the text are all zero, text past the last
    // record written is dropped.
    std::optional<std::int32_t> records;
};

// One record written as it is.
struct RawRecordSpec {
    RecordFields fields{};
    std::string name;  // at most kRecordTextChars bytes
};

// One key of an index: an attribute of the index's By_Name group holding a
// dataset-region reference to the selected records.
struct IndexKeySpec {
    enum class Select { entries, records };
    std::string key;
    // entries: positions in the library's entries, each standing for all
    // records of that entry; records: record positions in the dataset.
    Select select = Select::entries;
    std::vector<std::uint64_t> positions;
    // Written as a plain integer attribute of `unreadable_values` values
    // instead of a reference.
    bool unreadable = false;
    std::size_t unreadable_values = 1;
    // The object of the library group (a link path from it) the reference
    // names instead of the record dataset: a further dataset, a named type,
    // a group. Such a key selects records.
    std::optional<std::string> target;
};

// A further dataset of a library, for keys that refer elsewhere than to the
// record dataset. Its compound type holds the members chosen, "fields" at
// byte 0 then "name" (the file's record layout when it has both).
struct DatasetSpec {
    std::string name;
    bool has_fields = true;
    bool has_name = true;
    std::vector<RawRecordSpec> records;  // written verbatim
};

struct IndexSpec {
    std::string name;
    std::vector<IndexKeySpec> keys;  // in creation order
    // The keys kept as writers without the HDF5 1.8 file format keep them:
    // compact, in the By_Name group's object header (version 1, which has no
    // dense storage), without a creation order. Otherwise the group tracks
    // and indexes the creation order of its keys.
    bool compact_untracked = false;
};

struct LibrarySpec {
    std::string name;  // the caller's name, before the group-name conversion
    // Computed: records written, five zeros, number of entries, zero.
    HeaderSpec header;
    bool no_dataset = false;
    std::vector<EntrySpec> entries;
    // When present the library's records are these, written verbatim, and
    // `entries` must be empty.
    std::optional<std::vector<RawRecordSpec>> raw_records;
    // When present the record dataset holds this many records and none is
    // written: it is chunked, and every record reads as `unwritten_fill`,
    // its fill value. `entries` and `raw_records` must then be empty.
    std::optional<std::uint64_t> unwritten_records;
    RawRecordSpec unwritten_fill;
    // Absent: the library has no "Index" group at all.
    std::optional<std::vector<IndexSpec>> indexes;
    // Datasets created in the "$$workfiles$$" and "$$coverage$$" groups; an
    // empty list creates no group.
    std::vector<std::string> workfiles;
    std::vector<std::string> coverage;
    // Further datasets, and named datatypes (the record type committed under
    // these names), in the library group.
    std::vector<DatasetSpec> datasets;
    std::vector<std::string> named_types;
};

struct RepositorySpec {
    std::string tag;    // three-letter tag, any case ("glq", "GLT", "glk")
    int set = 0;        // above 0 appends "_<set>" to the group name
    HeaderSpec header;  // computed: 0 and the repository type
    std::vector<LibrarySpec> libraries;
};

struct GlhFileSpec {
    HeaderSpec file_header;  // computed: 0, 14, 1001
    RecordLayout record_layout = RecordLayout::native;
    std::vector<RepositorySpec> repositories;
};

// Reads a JSON description. Checks the shape and the types of every member
// (unknown members are refused too); on bad input gives none and sets
// *error (when given) to a message naming the JSON path. Whether positions
// and names fit together is checked by the writer.
std::optional<GlhFileSpec> parse_glh_description(const nlohmann::json& description, std::string* error);

}  // namespace glh
