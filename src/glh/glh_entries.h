// Entries: what the records of a library decode to, and the lists the
// repository library hands to its callers.
#pragma once

#include <algorithm>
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

// The integers of one record, without its text: what a reading that needs
// no texts keeps of each record.
struct glh_record_fields {
    std::int32_t fields[kRecordIntegers];
};

// The integers of an entry as glh_entry holds them (field 4 cleared, field 12
// the text length, field 13 the key length), without its texts.
using glh_entry_fields = std::array<std::int32_t, kRecordIntegers>;

// How a run of records is cut into entries, shared by the decoding with
// texts and the decoding of integers only. `fields_at(i)` gives the 14
// integers of record i of the run.
namespace entry_walk {

inline bool all_zero(const std::int32_t* fields) {
    for (int i = 0; i < kRecordIntegers; ++i) {
        if (fields[i] != 0) return false;
    }
    return true;
}

// Slots of the list a run decodes to: records that are not all zero and
// whose span is 0 or 1.
template <class FieldsAt>
std::size_t slot_count(FieldsAt fields_at, std::size_t count) {
    std::size_t slots = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t* fields = fields_at(i);
        const std::int32_t span = fields[kFieldSpan];
        if ((span == 0 || span == 1) && !all_zero(fields)) ++slots;
    }
    return slots;
}

// Visits the entries of the run, filling `slots` slots from the first
// (`span_at(i)`: field 4 of record i, the only field the cutting reads):
// visit(slot, position, step) for an entry of `step` records at `position`,
// or visit(slot, position, 0) for an entry whose span is over the maximum
// (all fields 0, no texts). A whole-dataset read passes the number of
// records in use as the bound. Gives false when an entry runs past the last
// record, and then sets *failed_at (when given) to its head's position.
template <class SpanAt, class Visit>
bool visit_entries(SpanAt span_at, std::size_t count, std::size_t slots, std::optional<std::int64_t> records_in_use,
                   std::size_t* failed_at, Visit visit) {
    std::size_t position = 0;
    std::size_t slot = 0;
    while (position < count && slot < slots) {
        if (records_in_use && static_cast<std::int64_t>(position) >= *records_in_use) break;
        const std::int64_t span = span_at(position);
        if (static_cast<std::int64_t>(position) + span > static_cast<std::int64_t>(count)) {
            if (failed_at != nullptr) *failed_at = position;
            return false;
        }
        const auto step = static_cast<std::size_t>(span > 1 ? span : 1);
        visit(slot, position, span > kMaxSpan ? std::size_t{0} : step);
        position += step;
        ++slot;
    }
    return true;
}

std::int32_t clamp_to_int32(std::int64_t value);

// The integers of the entry of `span` records at `position`.
template <class FieldsAt>
glh_entry_fields entry_fields(FieldsAt fields_at, std::size_t position, std::size_t span) {
    glh_entry_fields out;
    const std::int32_t* head = fields_at(position);
    std::copy(head, head + kRecordIntegers, out.begin());
    std::int64_t text_length = 0;  // L: characters all records contribute
    for (std::size_t i = 0; i < span; ++i) text_length += fields_at(position + i)[kFieldTextLength];
    out[kFieldSpan] = 0;
    out[kFieldTextLength] = clamp_to_int32(text_length);
    out[kFieldKeyLength] = clamp_to_int32(head[kFieldKeyLength]);
    return out;
}

}  // namespace entry_walk

// The integers of the entries of a run of records, appended to `out` in slot
// order (the slots the walk fills; an entry whose span is over the maximum
// is all zero). Gives false when an entry runs past the last record.
template <class FieldsAt>
bool decode_entry_fields(FieldsAt fields_at, std::size_t count, std::vector<glh_entry_fields>& out) {
    const std::size_t slots = entry_walk::slot_count(fields_at, count);
    auto span_at = [&](std::size_t i) { return fields_at(i)[kFieldSpan]; };
    return entry_walk::visit_entries(span_at, count, slots, std::nullopt, nullptr,
                                     [&](std::size_t, std::size_t position, std::size_t step) {
                                         if (step == 0) {
                                             out.push_back(glh_entry_fields{});
                                         } else {
                                             out.push_back(entry_walk::entry_fields(fields_at, position, step));
                                         }
                                     });
}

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
