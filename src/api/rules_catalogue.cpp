/*
 * Fills one rule table per language code from the penalty library of a GLQ repository, indexes
 * each table by rule number and letter, and walks the tables rule by rule into rule_record texts.
 * fill_table reads the index key by key, setting entry i from the slots of key i by entry kind,
 * and notes the file's identity only when the index was read, so filled_from lets callers skip a
 * refill. read_table opens the file under the reader mutex before filling. read_next_rule moves
 * through the language codes in order, releasing each table before reading the next, and hands out
 * records pointing into buffers_, which the next call overwrites.
 */
#include "api/rules_catalogue.h"

#include <array>

#include "api/output_buffers.h"
#include "glh/reader_mutex.h"
#include "glhreader.h"

namespace glh {

namespace {

// The number fills bits 8 and up and the letter's byte the low 8 bits: number 12 with letter 'A'
// (0x41) gives 0xC41. A negative number is taken as its 32-bit unsigned pattern.
std::uint64_t rule_key(std::int32_t number, char letter) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(number)) << 8) |
           static_cast<unsigned char>(letter);
}

// An empty optional gives a null pointer, which text_of reads as an empty text.
SharedText share(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return std::make_shared<const std::string>(*text);
}

}  // namespace

void rule_entry::release_texts() {
    text.reset();
    model_text.reset();
    extra_text.reset();
}

const rule_entry* rule_table::find(std::int32_t number, char letter) const {
    auto it = first_by_rule_.find(rule_key(number, letter));
    // entries_ keeps its 1000 entries for the table's life, so the pointer holds until the table
    // is released.
    return it == first_by_rule_.end() ? nullptr : &entries_[static_cast<std::size_t>(it->second)];
}

void rule_table::index_entries() {
    first_by_rule_.clear();
    for (int i = 0; i < kRuleEntriesRead; ++i) {
        const rule_entry& rule = entries_[static_cast<std::size_t>(i)];
        // emplace keeps the first index when a key repeats, so find returns the lowest present
        // entry; entry 999 is never indexed.
        if (rule.present()) first_by_rule_.emplace(rule_key(rule.number, rule.letter), i);
    }
}

const char* penalty_library_name(int language_code) {
    if (language_code == kLanguageC) return "$$VANT_C_PENALTIES$$";
    if (language_code == kLanguageCpp) return "$$VANT_CPP_PENALTIES$$";
    return "$$VANT_PENALTIES$$";
}

rule_table* RuleCatalogue::table_for(int language_code) {
    if (language_code < 0 || language_code >= kLanguageCodes) return nullptr;
    return slots_[static_cast<std::size_t>(language_code)].get();
}

const rule_table* RuleCatalogue::table_for(int language_code) const {
    // The non-const overload changes nothing, so it serves the const one.
    return const_cast<RuleCatalogue*>(this)->table_for(language_code);
}

bool RuleCatalogue::filled_from(int language_code, const file_identity& source) const {
    if (language_code < 0 || language_code >= kLanguageCodes) return false;
    const auto& filled = sources_[static_cast<std::size_t>(language_code)];
    // Both the noted identity and the allocated slot are needed.
    return filled && *filled == source && slots_[static_cast<std::size_t>(language_code)];
}

void RuleCatalogue::fill_table(const glh_repository& repository, int language_code,
                               std::optional<file_identity> source, ReadFailures* failures) {
    if (language_code < 0 || language_code >= kLanguageCodes) return;
    // The source is noted once the whole catalogue has been read.
    sources_[static_cast<std::size_t>(language_code)].reset();
    auto& slot = slots_[static_cast<std::size_t>(language_code)];
    if (!slot) slot = std::make_unique<rule_table>();
    rule_table& table = *slot;

    ReadFailures unused;
    // Without a caller's failures, notes go to a local that is dropped.
    ReadFailures& noted = failures != nullptr ? *failures : unused;
    std::unique_ptr<glh_index_lists> lists;
    auto library = glh_open_library(penalty_library_name(language_code), &repository);
    // The index is read only when the library opened; otherwise lists stays null and the table is
    // only emptied below.
    if (noted.note(library)) {
        auto index = glh_read_index(*library, kIndexPenaltys, kListKindPenaltys);
        if (noted.note(index)) lists = std::move(index).value();
    }
    const bool whole = lists != nullptr;

    int rules_seen = 0;  // kind-90 entries
    if (lists) {
        // A table holds 1000 entries; keys past that are not read.
        const std::size_t keys = std::min<std::size_t>(lists->count(), kRuleTableSize);
        for (std::size_t i = 0; i < keys; ++i) {
            rule_entry& rule = table[static_cast<int>(i)];
            for (const auto& slot_entry : lists->lists[i].slots) {
                if (!slot_entry) continue;
                const glh_entry& entry = *slot_entry;
                switch (entry.kind()) {
                    case kRuleKindRule: {
                        // Counts kind-90 entries over all keys, not keys.
                        ++rules_seen;
                        if (entry.value) {
                            const std::string& value = *entry.value;
                            rule.text = std::make_shared<const std::string>(
                                !value.empty() && value[0] == ' ' ? value.substr(1) : value);
                        } else {
                            rule.text.reset();
                        }
                        // Only kind-92 and kind-93 entries that come after the kind-90 entry in
                        // the key's slots stay on the rule.
                        rule.model_text.reset();
                        rule.extra_text.reset();
                        // The letter is the low byte of field 6: 0x141 gives 0x41.
                        rule.letter = static_cast<char>(entry.fields[6] & 0xFF);
                        rule.value_a = entry.fields[7];
                        rule.value_b = entry.fields[5];
                        rule.number = entry.fields[8];
                        rule.value_c = entry.fields[9];
                        break;
                    }
                    case kRuleKindDefaultLevel:
                        rule.default_level = entry.fields[7];
                        break;
                    case kRuleKindModels:
                        // A kind-92 entry without a value keeps the earlier model text, while a
                        // kind-93 entry without one clears the extra text.
                        if (entry.value) rule.model_text = share(entry.value);
                        break;
                    case kRuleKindExtra:
                        rule.extra_text = share(entry.value);
                        break;
                    default:
                        break;
                }
            }
        }
    }
    // Entries past the rules seen keep nothing from an earlier fill.
    for (int i = rules_seen; i < kRuleEntriesRead; ++i) table[i].release_texts();
    // Rebuilt after every fill, even an empty one, so find never returns entries of an earlier
    // fill.
    table.index_entries();
    // read_table passes no source, so its fills never make filled_from true.
    if (whole) sources_[static_cast<std::size_t>(language_code)] = source;
}

rule_table* RuleCatalogue::read_table(const GlhSession& session, int language_code, ReadFailures* failures) {
    ReadFailures unused;
    ReadFailures& noted = failures != nullptr ? *failures : unused;
    // The lock covers opening, the repository search and the fill; the table is used after it is
    // released.
    ReaderLock lock(reader_mutex());
    auto file = session.open_file();
    if (!noted.note_any(file)) return nullptr;
    auto repository = glh_find_repository("glq", 0, file.get());
    if (!noted.note(repository)) return nullptr;
    fill_table(*repository, language_code, std::nullopt, &noted);
    // A fill that read nothing still returns the table, with every entry absent.
    return table_for(language_code);
}

void RuleCatalogue::release_table(int language_code) {
    if (language_code < 0 || language_code >= kLanguageCodes) return;
    // Destroys the table; violations keep their texts through the shared pointers, but pointers
    // from table_for and find no longer hold.
    slots_[static_cast<std::size_t>(language_code)].reset();
    sources_[static_cast<std::size_t>(language_code)].reset();
}

void RuleCatalogue::fill_record(rule_record* record, const rule_entry& rule) {
    RecordBuffers& b = buffers_;
    // Texts are copied with a bound into buffers_, so the record stays readable until the next
    // fill_record.
    copy_bounded(b.text, text_of(rule.text));
    b.letter[0] = rule.letter;
    b.letter[1] = '\0';
    write_decimal(b.value_a, rule.value_a);
    write_decimal(b.value_b, rule.value_b);
    write_decimal(b.number, rule.number);
    write_decimal(b.value_c, rule.value_c);
    copy_bounded(b.model_text, text_of(rule.model_text));
    copy_bounded(b.extra_text, text_of(rule.extra_text));
    *record = rule_record{b.text, b.letter, b.value_a, b.value_b, b.number, b.value_c, b.model_text, b.extra_text};
}

int RuleCatalogue::read_next_rule(rule_record* record, char* language_name, const GlhSession& session,
                                  ReadFailures* failures) {
    Walk& walk = walk_;
    if (!walk.first_read_done) {
        walk.first_read_done = true;
        // Read once for the starting code; a null result ends the walk for good.
        walk.current = read_table(session, walk.language_code, failures);
    }
    if (walk.current == nullptr || walk.language_code >= kLanguageCodes) return 0;

    bool found = false;
    // Within a table the walk stops at the first absent entry, so entries after a gap are never
    // handed out.
    if (walk.rule_index < kRuleEntriesRead && (*walk.current)[walk.rule_index].present()) {
        fill_record(record, (*walk.current)[walk.rule_index]);
        ++walk.rule_index;
        found = true;
    }
    while (!found && walk.language_code < kLanguageCodes) {
        // Only one table is held at a time; releasing it also empties the slot the violation reads
        // use.
        const int previous = walk.language_code++;
        if (walk.language_code >= kLanguageCodes) break;
        walk.rule_index = 0;
        release_table(previous);
        walk.current = read_table(session, walk.language_code, failures);
        if (walk.current == nullptr) return 0;
        // A table whose entry 0 is absent yields nothing and the loop moves to the next code.
        if ((*walk.current)[0].present()) {
            fill_record(record, (*walk.current)[0]);
            walk.rule_index = 1;
            found = true;
        }
    }
    // Past the last code every later call returns 0, since the walk is never reset.
    if (!found) return 0;
    copy_bounded(language_name, kLanguageNameSize, language_display_name(walk.language_code));
    return 1;
}

}  // namespace glh
