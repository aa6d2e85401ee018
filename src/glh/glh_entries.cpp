#include "glh/glh_entries.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace glh {

namespace {

bool all_zero(const glh_record& record) {
    for (std::int32_t value : record.fields) {
        if (value != 0) return false;
    }
    return true;
}

std::size_t slot_count(const glh_record* records, std::size_t count) {
    std::size_t slots = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t span = records[i].fields[kFieldSpan];
        if ((span == 0 || span == 1) && !all_zero(records[i])) ++slots;
    }
    return slots;
}

std::int32_t clamp_to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

glh_entry decode_entry(const glh_record* records, std::size_t span) {
    glh_entry entry;
    std::copy(std::begin(records[0].fields), std::end(records[0].fields), entry.fields.begin());

    std::int64_t text_length = 0;  // L: characters all records contribute
    std::string text;              // T: the records' texts joined
    for (std::size_t i = 0; i < span; ++i) {
        text_length += records[i].fields[kFieldTextLength];
        text.append(records[i].name, strnlen(records[i].name, kRecordTextBytes));
    }
    const std::int64_t key_length = records[0].fields[kFieldKeyLength];  // K

    entry.fields[kFieldSpan] = 0;
    entry.fields[kFieldTextLength] = clamp_to_int32(text_length);
    entry.fields[kFieldKeyLength] = clamp_to_int32(key_length);

    const auto available = static_cast<std::int64_t>(text.size());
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
            entry.value = text.substr(static_cast<std::size_t>(key_length) + 1,
                                      static_cast<std::size_t>(text_length - key_length - 1));
        }
    }
    return entry;
}

std::optional<glh_entry_slots> decode_records(const glh_record* records, std::size_t count,
                                              std::optional<std::int64_t> records_in_use, std::size_t* failed_at) {
    glh_entry_slots slots(slot_count(records, count));
    std::size_t position = 0;
    std::size_t slot = 0;
    while (position < count && slot < slots.size()) {
        if (records_in_use && static_cast<std::int64_t>(position) >= *records_in_use) break;
        const std::int64_t span = records[position].fields[kFieldSpan];
        if (static_cast<std::int64_t>(position) + span > static_cast<std::int64_t>(count)) {
            if (failed_at != nullptr) *failed_at = position;
            return std::nullopt;
        }
        const auto step = static_cast<std::size_t>(std::max<std::int64_t>(span, 1));
        if (span > kMaxSpan) {
            slots[slot] = glh_entry{};
        } else {
            slots[slot] = decode_entry(records + position, step);
        }
        position += step;
        ++slot;
    }
    return slots;
}

}  // namespace glh
