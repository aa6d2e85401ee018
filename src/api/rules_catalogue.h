// The rule catalogue: one rule table per language code, filled from the
// penalty libraries of a GLQ repository, walked by read_rule and joined with
// violations by the violation enumeration.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/output_buffers.h"
#include "config/language_names.h"
#include "glh/glh_session.h"
#include "glh/repository_library.h"
#include "util/path_utils.h"

struct rule_record;

namespace glh {

// Texts shared between the tables and the violations that use them: a
// violation keeps its rule's texts even when the table is later refilled.
using SharedText = std::shared_ptr<const std::string>;

// The text, or an empty text for none.
inline std::string_view text_of(const SharedText& text) {
    return text ? std::string_view(*text) : std::string_view();
}

constexpr int kRuleTableSize = 1000;
constexpr int kRuleEntriesRead = 999;  // entries 0 to 998

// Entry kinds of the penalty index.
constexpr int kRuleKindRule = 90;
constexpr int kRuleKindDefaultLevel = 91;
constexpr int kRuleKindModels = 92;
constexpr int kRuleKindExtra = 93;

struct rule_entry {
    SharedText text;
    char letter = '\0';
    std::int32_t value_a = 0;
    std::int32_t value_b = 0;
    std::int32_t number = 0;
    std::int32_t value_c = 0;
    std::int32_t default_level = 0;
    SharedText model_text;
    SharedText extra_text;

    // A rule entry without text counts as absent.
    bool present() const { return text && !text->empty(); }
    void release_texts();
};

class rule_table {
public:
    rule_table() : entries_(kRuleTableSize) {}

    rule_entry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }
    const rule_entry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }

    // The first present entry among 0 to 998 with this number and letter, or
    // null. Constant time: an index of the entries is built after each fill.
    const rule_entry* find(std::int32_t number, char letter) const;

    // Rebuilds the lookup index; called after the entries change.
    void index_entries();

private:
    std::vector<rule_entry> entries_;
    std::unordered_map<std::uint64_t, int> first_by_rule_;
};

// Name of the penalty library of a language code.
const char* penalty_library_name(int language_code);

// The rule catalogue of one reader: one slot per language code, each empty
// or holding that language's table, shared by the rule walk and the
// violation reads; the position of the rule walk; and the texts behind the
// last rule_record handed out. A reader reset leaves all of it in place.
class RuleCatalogue {
public:
    // The table of a language code, or null when its slot is empty.
    rule_table* table_for(int language_code);
    const rule_table* table_for(int language_code) const;

    // Fills the table of a language code (allocating it when the slot is
    // empty) from the penalty library of an open GLQ repository; `source`,
    // when given, is the identity of the GLH file it was read from. A
    // penalty library or index that is not there leaves the table empty; one
    // that cannot be read does too, and is noted in `failures` when given.
    void fill_table(const glh_repository& repository, int language_code,
                    std::optional<file_identity> source = std::nullopt, ReadFailures* failures = nullptr);

    // True when the table of a language code was last filled from the GLH
    // file as it is now (filling it again would change nothing).
    bool filled_from(int language_code, const file_identity& source) const;

    // Opens a GLH file, fills the table of a language code from its GLQ
    // repository and returns it; null when the file or repository is
    // missing. Failures of the reads are noted in `failures` when given. Takes
    // the reader mutex.
    rule_table* read_table(const GlhSession& session, int language_code, ReadFailures* failures = nullptr);

    // Releases the table of a language code and empties its slot.
    void release_table(int language_code);

    // The next rule of the catalogue walk (see read_rule in the public
    // header); the walk is never reset.
    int read_next_rule(rule_record* record, char* language_name, const GlhSession& session,
                       ReadFailures* failures = nullptr);

private:
    // Position of the catalogue walk of read_rule.
    struct Walk {
        bool first_read_done = false;
        int language_code = 1;
        int rule_index = 0;
        rule_table* current = nullptr;
    };

    // The texts behind the last rule_record handed out.
    struct RecordBuffers {
        char text[kTextBufferSize] = {};
        char letter[kTextBufferSize] = {};
        char value_a[kTextBufferSize] = {};
        char value_b[kShortTextBufferSize] = {};
        char number[kTextBufferSize] = {};
        char value_c[kTextBufferSize] = {};
        char model_text[kTextBufferSize] = {};
        char extra_text[kTextBufferSize] = {};
    };

    void fill_record(rule_record* record, const rule_entry& rule);

    std::array<std::unique_ptr<rule_table>, kLanguageCodes> slots_;
    std::array<std::optional<file_identity>, kLanguageCodes> sources_;
    Walk walk_;
    RecordBuffers buffers_;
};

}  // namespace glh
