// Entries: what the records of a library decode to, and the lists the
// repository library hands to its callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glh/glh_layout.h"

namespace glh {

// One logical item of a library: the 14 integers of its head record (field 4
// cleared, field 12 the text length, field 13 the key length), a key text
// and a value text, each absent or a string.
struct glh_entry {
    std::array<std::int32_t, kRecordIntegers> fields{};
    std::optional<std::string> key;
    std::optional<std::string> value;

    std::int32_t kind() const { return fields[kFieldKind]; }
};

// Slots of an entry list: an entry or empty.
using glh_entry_slots = std::vector<std::optional<glh_entry>>;

// Entries read from records: all records of a library ("Everything", kind 1)
// or the records of one index key (named by the key).
struct glh_entry_list {
    int kind = 0;
    std::string name;
    glh_entry_slots slots;

    std::size_t length() const { return slots.size(); }
};

// All keys of one index, one list per key in the order visited.
struct glh_index_lists {
    std::vector<glh_entry_list> lists;

    std::size_t count() const { return lists.size(); }
};

// Result of a dictionary lookup: the key and value texts of the entries
// selected by one key.
struct glh_key_value_list {
    std::string name;
    std::size_t capacity = 0;
    std::size_t count = 0;
    std::vector<std::optional<std::string>> keys;
    std::vector<std::optional<std::string>> values;
};

// Decodes a run of records into entries. The list has one slot per record
// that is not all zero and whose span is 0 or 1; it is filled from the first
// slot. A whole-dataset read passes the number of records in use as the
// bound. Gives nothing when an entry runs past the last record, and then sets
// *failed_at (when given) to the position of that entry's head record.
std::optional<glh_entry_slots> decode_records(const glh_record* records, std::size_t count,
                                              std::optional<std::int64_t> records_in_use = std::nullopt,
                                              std::size_t* failed_at = nullptr);

// Builds one entry from the head record and its continuation records.
glh_entry decode_entry(const glh_record* records, std::size_t span);

}  // namespace glh
