// The violation tree of a set (or of one file) and its enumeration.
#pragma once

#include <cstdint>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/output_buffers.h"
#include "api/rules_catalogue.h"
#include "filters/violation_filters.h"
#include "glh/file_sets.h"

struct violation_record;

namespace glh {

constexpr int kViolationEntryKind = 20;

// A rule joined with violations, as the rule table held it when the tree was
// read: a later refill of the table changes nothing here.
struct violation_rule {
    std::int32_t number = 0;
    char letter = '\0';
    std::int32_t default_level = 0;
    SharedText text;
    SharedText extra_text;
    SharedText model_text;
    std::int32_t language_code = 0;  // of the table it came from
};

// Marks an entry without a name of its own: the record shows the current
// set name.
constexpr std::uint32_t kNoViolationName = UINT32_MAX;

// One violation: what the filters test and the record shows, with its rule
// and its file name as indexes into the tree's pools.
struct violation_entry {
    std::int32_t line_number = 0;
    std::int32_t location = 0;
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::int32_t include_index = 0;
    std::uint32_t rule = 0;  // in violation_tree::rules
    // In violation_tree::names: the include file name if there is one, else
    // the name of the entry's module, else that of the group's module;
    // kNoViolationName when none of them has a text.
    std::uint32_t file_name = kNoViolationName;
};

// The violations of one key of the "Functions" index: entries first to
// end - 1 of the tree.
struct violation_group {
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    // In violation_tree::names: the key's name, the name of its procedure;
    // kNoViolationName when the key has none.
    std::uint32_t procedure_name = kNoViolationName;
};

// The violations of a set (or of one file) in one flat array, with the
// rules and file names they use.
struct violation_tree {
    std::vector<violation_group> groups;
    std::vector<violation_entry> entries;
    std::vector<violation_rule> rules;
    std::vector<std::string> names;

    bool empty() const { return groups.empty(); }
    void clear() { *this = violation_tree{}; }
    violation_facts facts(const violation_entry& v) const {
        const violation_rule& rule = rules[v.rule];
        return violation_facts{v.module_number, v.procedure_number, v.line_number, rule.number, rule.letter};
    }
};

// What the reads of one GLH file share while the file stays as it is (its
// identity: device, inode, size and modification time): the language codes
// present, the files of each set, the GLQ library names and the number of
// files, and the integers of the libraries read for single files. A walk
// through a set file by file reads each of them once.
class ViolationReadCache;

// Reads the violations of a named set: all files of the set's library.
// Fills the catalogue's rule tables of the languages present. Locks the
// reader mutex. What is not there gives no violations; what cannot be read
// gives none either (or fewer: a list of names left out) and is noted in
// `failures`.
violation_tree read_set_violation_tree(RuleCatalogue& rules, ViolationReadCache& cache, const GlhSession& session,
                                       const char* set_name, ReadFailures& failures);

// Reads the violations of one file of the first set, with the catalogue's
// rule tables as they are (none is filled). Locks the reader mutex. Failures
// as above.
violation_tree read_file_violation_tree(RuleCatalogue& rules, ViolationReadCache& cache, const GlhSession& session,
                                        const char* first_set_name, std::int32_t module_number,
                                        std::int32_t language_code, ReadFailures& failures);

// What an enumeration reads: the GLH file and the set being read (a set
// name, or the name of one file of the first set), and the first set.
struct violation_source {
    const GlhSession& session;
    const char* set_name;
    const char* first_set_name;
    const std::vector<file_node>& first_set_files;
    std::uint64_t first_set_version;  // changes whenever first_set_files does
};

// Everything one violation has, untruncated. Each text is NUL-terminated
// (data() points at a terminated text, "" when there is none) and stays
// valid until the enumeration reads or releases its tree, or hands out the
// next view.
struct ViolationView {
    std::int32_t rule_number = 0;
    char rule_letter = '\0';
    std::int32_t language_code = 0;  // of the catalogue the rule came from
    std::string_view rule_text;
    std::string_view extra_text;
    std::string_view model_text;
    std::int32_t default_level = 0;
    std::int32_t module_number = 0;
    std::int32_t procedure_number = 0;
    std::string_view procedure_name;  // empty when none is stored
    std::int32_t line_number = 0;
    std::int32_t location = 0;
    std::int32_t include_index = 0;
    // The included file, else the violation's file, else the set name.
    std::string_view file_name;
};

// The violation enumeration of one reader: the tree read for the current
// set, the position in it, and the texts behind the last violation_record
// handed out.
class ViolationEnumeration {
public:
    ViolationEnumeration();
    ~ViolationEnumeration();
    ViolationEnumeration(ViolationEnumeration&&) noexcept;
    ViolationEnumeration& operator=(ViolationEnumeration&&) noexcept;

    // The next read_next reads the tree afresh.
    void restart() { started_ = false; }

    // Releases the tree and clears the position.
    // Releases the tree and clears the position; with `cache` the reads it
    // shares too.
    void release(bool cache = false);

    // Fills the record with the next violation that passes the filters. The
    // first call after a restart (or ever) reads the tree of the source;
    // what fails in that read is noted in `failures` when given.
    int read_next(violation_record* record, const violation_source& source, const ViolationFilters& filters,
                  RuleCatalogue& rules, ReadFailures* failures = nullptr);

    // The same enumeration, handing out views: 1 with the next violation
    // that passes the filters in `view`, 0 when there is no more.
    int next_view(ViolationView& view, const violation_source& source, const ViolationFilters& filters,
                  RuleCatalogue& rules, ReadFailures* failures = nullptr);

private:
    // The texts behind the last violation_record handed out.
    struct RecordBuffers {
        char rule_identifier[kTextBufferSize] = {};
        char extra_text[kTextBufferSize] = {};
        char rule_text[kTextBufferSize] = {};
        char file_name[kShortTextBufferSize] = {};
        char location[kTextBufferSize] = {};
        char model_text[kTextBufferSize] = {};
    };

    void fill_record(violation_record* record, const violation_entry& v, const char* current_set_name);

    // Reads the tree on the first call after a restart, then moves to the
    // next entry that passes the filters (in the group group_); null when
    // there is none.
    const violation_entry* advance(const violation_source& source, const ViolationFilters& filters,
                                   RuleCatalogue& rules, ReadFailures* failures);

    bool started_ = false;
    violation_tree tree_;
    std::size_t group_ = 0;  // current group; tree_.groups.size() when none is left
    std::size_t entry_ = 0;  // next entry of the tree to test
    RecordBuffers buffers_;
    // What the buffers hold: the rule and the name last copied into them
    // (none after a release), so that an unchanged text is not copied again.
    static constexpr std::uint32_t kNothingCopied = UINT32_MAX - 1;
    std::uint32_t rule_copied_ = kNothingCopied;
    std::uint32_t name_copied_ = kNothingCopied;
    std::unique_ptr<ViolationReadCache> cache_;
    // The first file of the first set with each name (folded to lower case),
    // for the version of the list it was built from.
    std::unordered_map<std::string, std::size_t> first_set_index_;
    std::optional<std::uint64_t> indexed_version_;
};

}  // namespace glh
