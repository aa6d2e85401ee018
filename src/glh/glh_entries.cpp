/*
 * Turns runs of stored records into entries. decode_records sizes the slot list with
 * entry_walk::slot_count, then lets entry_walk::visit_entries cut the run by each head's span.
 * decode_entry builds each entry: it takes the integers from entry_walk::entry_fields and splits
 * the joined record texts into a key and a value, using the summed text length and the head's key
 * length.
 */
#include "glh/glh_entries.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace glh {

namespace entry_walk {

// Summed lengths are 64-bit, so a total such as 3000000000 is stored as 2147483647 rather than
// wrapping.
std::int32_t clamp_to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace entry_walk

namespace {

auto fields_of(const glh_record* records) {
    return [records](std::size_t i) -> const std::int32_t* { return records[i].fields; };
}

}  // namespace

glh_entry decode_entry(const glh_record* records, std::size_t span) {
    glh_entry entry;
    entry.fields = entry_walk::entry_fields(fields_of(records), 0, span);

    std::int64_t text_length = 0;  // L: characters all records contribute
    std::string text;              // T: the records' texts joined
    for (std::size_t i = 0; i < span; ++i) {
        text_length += records[i].fields[kFieldTextLength];
        // strnlen stops at kRecordTextBytes, so a text with no NUL contributes all 1001 bytes.
        text.append(records[i].name, strnlen(records[i].name, kRecordTextBytes));
    }
    const std::int64_t key_length = records[0].fields[kFieldKeyLength];  // K

    const auto available = static_cast<std::int64_t>(text.size());
    // When L is positive but below K, no branch matches, and the key and value both stay absent as
    // well.
    if (text_length <= 0 || key_length < 0) {
        // No key, no value.
    } else if (key_length == 0) {
        entry.value = std::move(text);
    } else if (text_length == key_length) {
        // The key is the first K characters: a text stored longer than its
        // length field says does not lengthen the key.
        text.resize(static_cast<std::size_t>(std::min(key_length, available)));
        entry.key = std::move(text);
    } else if (text_length > key_length) {
        entry.key = text.substr(0, static_cast<std::size_t>(std::min(key_length, available)));
        if (text_length <= available) {
            // One character between key and value is skipped. With L=7 and K=3 over "abc=xyz", the
            // key is "abc" and the value is substr(4, 3), "xyz". When L is longer than the joined
            // text, the value stays absent.
            entry.value = text.substr(static_cast<std::size_t>(key_length) + 1,
                                      static_cast<std::size_t>(text_length - key_length - 1));
        }
    }
    return entry;
}

std::optional<glh_entry_slots> decode_records(const glh_record* records, std::size_t count,
                                              std::optional<std::int64_t> records_in_use, std::size_t* failed_at) {
    const auto fields_at = fields_of(records);
    glh_entry_slots slots(entry_walk::slot_count(fields_at, count));
    const bool whole = entry_walk::visit_entries(
        [&](std::size_t i) { return records[i].fields[kFieldSpan]; }, count, slots.size(), records_in_use, failed_at,
        [&](std::size_t slot, std::size_t position, std::size_t step) {
            // An entry over kMaxSpan gets all-zero integers and no texts; slots the walk never
            // reaches stay empty.
            slots[slot] = step == 0 ? glh_entry{} : decode_entry(records + position, step);
        });
    if (!whole) return std::nullopt;
    return slots;
}

}  // namespace glh
