#include "api/violations.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>
#include <unordered_map>

#include "glh/file_sets.h"
#include "glh/index_pass.h"
#include "glh/reader_mutex.h"
#include "util/path_utils.h"
#include "util/text_utils.h"
#include "glhreader.h"

namespace glh {

namespace {

constexpr const char* kEmptyText = "";

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// How groups are built: the whole set (language from field 9) or one module
// of it (only that module's violations, with the file's language).
struct GroupSelection {
    bool one_module = false;
    std::int32_t module_number = 0;
    std::int32_t language_code = 0;
};

// Builds the tree from the "Functions" entries, key by key, as the index read
// hands them on. File names and include names enter the tree's name pool
// once each; rules enter its rule pool once each, the first time a
// violation uses them.
// The files of a set, with the first file listed for each module number.
struct SetFiles {
    std::vector<file_node> files;
    std::unordered_map<std::int32_t, std::size_t> first_by_module;

    explicit SetFiles(std::vector<file_node> listed) : files(std::move(listed)) {
        for (std::size_t i = 0; i < files.size(); ++i) first_by_module.emplace(files[i].module_number, i);
    }
};

class TreeBuilder final : public IndexFieldsSink {
public:
    // The names of the set's files enter the tree's name pool as modules
    // need them.
    TreeBuilder(const RuleCatalogue& rules, const GroupSelection& selection, const SetFiles& files,
                violation_tree& tree)
        : rules_(rules), selection_(selection), files_(files), tree_(tree) {}

    // Include names by (module number, include index) from the "Includes"
    // index's nodes (the first node listed for a pair wins).
    void add_include_names(const std::vector<include_node>& nodes) {
        for (const auto& node : nodes) {
            auto key = pair_key(node.module_number, node.include_index);
            if (include_names_.count(key) == 0) {
                include_names_.emplace(key, node.file_name ? add_name(*node.file_name) : kNoViolationName);
            }
        }
    }

    // The name of a module's file, kNoViolationName when the set lists none.
    std::uint32_t module_name(std::int32_t module_number) {
        if (last_module_known_ && module_number == last_module_) return last_module_name_;
        auto it = module_names_.find(module_number);
        if (it == module_names_.end()) {
            auto listed = files_.first_by_module.find(module_number);
            const std::uint32_t name = listed == files_.first_by_module.end()
                                           ? kNoViolationName
                                           : add_name(files_.files[listed->second].file_name);
            it = module_names_.emplace(module_number, name).first;
        }
        last_module_known_ = true;
        last_module_ = module_number;
        last_module_name_ = it->second;
        return last_module_name_;
    }

    // Violations are fewer than the records selected: the flat array is
    // allocated once.
    void reserve(std::uint64_t records) override {
        tree_.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(records, UINT32_MAX)));
    }

    void named_key(std::string_view name, const glh_entry_fields* entries, std::size_t count) override {
        key_name_ = name;
        key(entries, count);
        key_name_ = std::string_view();
    }

    void key(const glh_entry_fields* entries, std::size_t count) override {
        const glh_entry_fields* head = count > 0 ? &entries[0] : nullptr;
        const std::int32_t group_module = head ? (*head)[1] : 0;
        if (selection_.one_module && group_module != selection_.module_number && group_module != 0) return;

        violation_group group;
        group.module_number = group_module;
        group.procedure_number = head ? (*head)[2] : 0;
        group.first = static_cast<std::uint32_t>(tree_.entries.size());
        const std::uint32_t group_name = module_name(group_module);
        for (std::size_t i = 0; i < count; ++i) {
            const glh_entry_fields& e = entries[i];
            if (e[kFieldKind] != kViolationEntryKind) continue;
            if (selection_.one_module && e[1] != selection_.module_number) continue;

            const std::int32_t language_code = selection_.one_module ? selection_.language_code : e[9];
            const std::uint32_t rule = rule_of(language_code, e[6], static_cast<char>(e[7] & 0xFF));
            if (rule == kNoViolationName) continue;  // a violation of an unknown rule is left out

            violation_entry v;
            v.line_number = e[11];
            v.location = e[10];
            v.module_number = e[1];
            v.procedure_number = e[2] != 0 ? group.procedure_number : 0;
            v.include_index = e[5];
            v.rule = rule;
            v.file_name = record_name(v.module_number, v.include_index, group_name);
            tree_.entries.push_back(v);
        }
        group.end = static_cast<std::uint32_t>(tree_.entries.size());
        if (!key_name_.empty()) group.procedure_name = add_name(std::string(key_name_));
        tree_.groups.push_back(group);
    }

private:
    std::uint32_t add_name(const std::string& name) {
        tree_.names.push_back(name);
        return static_cast<std::uint32_t>(tree_.names.size() - 1);
    }

    bool has_text(std::uint32_t name) const { return name != kNoViolationName && !tree_.names[name].empty(); }

    // The name the record shows: the include file name if there is one, else
    // the entry's file name, else the group's.
    std::uint32_t record_name(std::int32_t module_number, std::int32_t include_index, std::uint32_t group_name) {
        if (include_index >= 1) {
            auto it = include_names_.find(pair_key(module_number, include_index));
            if (it != include_names_.end() && has_text(it->second)) return it->second;
        }
        const std::uint32_t own = module_name(module_number);
        if (has_text(own)) return own;
        return has_text(group_name) ? group_name : kNoViolationName;
    }

    // The rule pool index of a violation's rule, kNoViolationName when the
    // language's table lacks it.
    std::uint32_t rule_of(std::int32_t language_code, std::int32_t number, char letter) {
        const rule_table* table = rules_.table_for(language_code);
        const rule_entry* rule = table ? table->find(number, letter) : nullptr;
        if (rule == nullptr) return kNoViolationName;
        auto& pooled = pooled_rules_[static_cast<std::size_t>(language_code)];
        if (pooled.empty()) pooled.assign(kRuleTableSize, kNoViolationName);
        const auto slot = static_cast<std::size_t>(rule - &(*table)[0]);
        if (pooled[slot] == kNoViolationName) {
            pooled[slot] = static_cast<std::uint32_t>(tree_.rules.size());
            tree_.rules.push_back(
                violation_rule{number, letter, rule->default_level, rule->text, rule->extra_text, rule->model_text,
                               language_code});
        }
        return pooled[slot];
    }

    const RuleCatalogue& rules_;
    const GroupSelection& selection_;
    const SetFiles& files_;
    violation_tree& tree_;
    std::unordered_map<std::int32_t, std::uint32_t> module_names_;
    std::unordered_map<std::uint64_t, std::uint32_t> include_names_;
    std::int32_t last_module_ = 0;
    std::uint32_t last_module_name_ = kNoViolationName;
    bool last_module_known_ = false;
    // Per language code: the rule pool index of each rule table entry used.
    std::array<std::vector<std::uint32_t>, kLanguageCodes> pooled_rules_;
    std::string_view key_name_;  // of the key being built
};

// The integers a tree is built from, kept for the reads of single files of
// a library: per key its head and its violation entries.
struct LibraryEntries : IndexFieldsSink {
    // The fields of an entry the tree reads.
    static constexpr int kKept[] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    struct Entry {
        std::int32_t fields[std::size(kKept)];
    };
    struct Key {
        std::uint32_t first = 0;  // entries first to end - 1
        std::uint32_t end = 0;
        bool head_is_entry = false;  // the head is entries[first]
        Entry head{};
        std::string name;
    };

    // The "Includes" index's nodes by their module number, in the order
    // listed: a file's tree takes those of its own module only.
    std::unordered_map<std::int32_t, std::vector<include_node>> includes_by_module;
    bool functions_read = false;
    std::vector<Key> keys;
    std::vector<Entry> entries;
    // Keys by the module of their head; those of module 0 serve every file.
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> keys_by_module;

    static Entry keep(const glh_entry_fields& fields) {
        Entry e;
        for (std::size_t i = 0; i < std::size(kKept); ++i) e.fields[i] = fields[static_cast<std::size_t>(kKept[i])];
        return e;
    }
    static void restore(const Entry& e, glh_entry_fields& fields) {
        fields = glh_entry_fields{};
        for (std::size_t i = 0; i < std::size(kKept); ++i) fields[static_cast<std::size_t>(kKept[i])] = e.fields[i];
    }

    void named_key(std::string_view name, const glh_entry_fields* fields, std::size_t count) override {
        key(fields, count);
        keys.back().name = std::string(name);
    }

    void key(const glh_entry_fields* fields, std::size_t count) override {
        Key k;
        k.first = static_cast<std::uint32_t>(entries.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (fields[i][kFieldKind] == kViolationEntryKind) entries.push_back(keep(fields[i]));
        }
        k.end = static_cast<std::uint32_t>(entries.size());
        const std::int32_t module = count > 0 ? fields[0][1] : 0;
        if (count > 0) {
            k.head = keep(fields[0]);
            k.head_is_entry = fields[0][kFieldKind] == kViolationEntryKind;
        }
        keys_by_module[module].push_back(static_cast<std::uint32_t>(keys.size()));
        keys.push_back(k);
        has_head_.push_back(count > 0);
    }

    // Hands the keys of one module (and of module 0), in key order, to the
    // builder as the index read would.
    void replay(std::int32_t module_number, IndexFieldsSink& sink) const {
        static const std::vector<std::uint32_t> none;
        auto listed = [&](std::int32_t module) -> const std::vector<std::uint32_t>& {
            auto it = keys_by_module.find(module);
            return it == keys_by_module.end() ? none : it->second;
        };
        const auto& own = listed(module_number);
        const auto& shared = module_number == 0 ? none : listed(0);
        std::vector<glh_entry_fields> scratch;
        std::size_t a = 0;
        std::size_t b = 0;
        while (a < own.size() || b < shared.size()) {
            const std::uint32_t next =
                b == shared.size() || (a < own.size() && own[a] < shared[b]) ? own[a++] : shared[b++];
            const Key& k = keys[next];
            scratch.clear();
            if (has_head_[next] && !k.head_is_entry) {
                scratch.emplace_back();
                restore(k.head, scratch.back());
            }
            for (std::uint32_t e = k.first; e < k.end; ++e) {
                scratch.emplace_back();
                restore(entries[e], scratch.back());
            }
            sink.named_key(k.name, scratch.data(), scratch.size());
        }
    }

private:
    std::vector<bool> has_head_;
};

}  // namespace

class ViolationReadCache {
public:
    // Forgets everything unless the file at `session` is the one it holds;
    // false when the file's identity cannot be read (nothing is kept then).
    bool use(const GlhSession& session) {
        auto identity = file_identity_of(session.c_path());
        if (!identity || !identity_ || *identity != *identity_ || path_ != session.path()) {
            *this = ViolationReadCache{};
            if (identity) {
                identity_ = identity;
                path_ = session.path();
            }
        }
        return identity_.has_value();
    }
    const std::optional<file_identity>& identity() const { return identity_; }

    std::optional<std::vector<int>> language_codes;
    std::map<std::string, SetFiles, std::less<>> set_files;
    std::optional<glh_library_name_index> library_names;  // of the GLQ repository; empty: none
    std::optional<long long> file_count;
    std::map<std::string, std::shared_ptr<const LibraryEntries>, std::less<>> libraries;

private:
    std::optional<file_identity> identity_;
    std::string path_;
};

namespace {

void reset_record(violation_record* record) {
    *record = violation_record{kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText, 0, 0};
}

// A read whose result may be kept for the file as it is: it succeeded, or
// found that what it looked for is not there (not a failure of the moment:
// memory, HDF5).
template <class T>
bool lasting(const Result<T>& read) {
    return read.ok() || read.status() == Status::not_found;
}

// Reads the tree of a set's GLQ library: the library named like the set, or
// for one module of a set of several files the library named like that
// module's file. Rule tables are filled first for the codes given. What the
// cache holds for the file is taken from it; what it lacks is read and
// kept.
violation_tree read_tree(RuleCatalogue& rules, ViolationReadCache& cache, const GlhSession& session, const char* set_name,
                         const std::vector<int>& fill_codes, const GroupSelection& selection,
                         ReadFailures& failures) {
    const bool cached = cache.use(session);
    const bool rules_current = cached && std::all_of(fill_codes.begin(), fill_codes.end(), [&](int code) {
                                   return rules.filled_from(code, *cache.identity());
                               });
    // A set-wide read for a name that no library answers to (each file of a
    // walk through a set) ends here once the cache knows the names.
    if (!selection.one_module && rules_current && cache.library_names && cache.file_count &&
        !cache.library_names->choose([&] { return *cache.file_count; }, set_name, "")) {
        return {};
    }

    std::optional<SetFiles> read_files;
    const SetFiles* files = nullptr;
    auto known_files = cache.set_files.find(set_name);
    if (cached && known_files != cache.set_files.end()) {
        files = &known_files->second;
    } else {
        std::vector<file_node> listed;
        const auto read = glh_set_files(set_name, session, listed, false);
        failures.note(read);
        if (cached && lasting(read)) {
            files = &cache.set_files.emplace(set_name, SetFiles(std::move(listed))).first->second;
        } else {
            files = &read_files.emplace(std::move(listed));
        }
    }

    violation_tree tree;
    TreeBuilder builder(rules, selection, *files, tree);
    // The file is opened (under the reader mutex) only for what the cache
    // does not hold.
    std::optional<ReaderLock> lock;
    glh_file_ptr file;
    glh_repository_ptr repository;
    auto open = [&]() -> bool {
        if (!lock) {
            lock.emplace(reader_mutex());
            auto opened = session.open_file();
            if (failures.note_any(opened)) {
                file = std::move(opened).value();
                auto found = glh_find_repository("glq", 0, file.get());
                if (failures.note(found)) repository = std::move(found).value();
            }
        }
        return repository != nullptr;
    };
    if (!rules_current) {
        if (!open()) return {};
        for (int code : fill_codes) {
            if (!cached || !rules.filled_from(code, *cache.identity())) {
                rules.fill_table(*repository, code, cache.identity(), &failures);
            }
        }
    }
    std::optional<glh_library_name_index> read_names;
    const glh_library_name_index* library_names = nullptr;
    if (cached && cache.library_names) {
        library_names = &*cache.library_names;
    } else {
        if (!open()) return {};
        auto names = glh_find_library_names(*repository, nullptr);
        failures.note(names);
        const bool keep = cached && lasting(names);
        glh_library_name_index index(names ? std::move(names).value() : std::vector<std::string>{});
        library_names = keep ? &cache.library_names.emplace(std::move(index)) : &read_names.emplace(std::move(index));
    }
    if (library_names->empty()) return {};
    long long file_count = -1;
    if (cached && cache.file_count) {
        file_count = *cache.file_count;
    } else {
        if (!open()) return {};
        const auto count = glh_set_file_count(file.get());
        failures.note(count);
        file_count = count.value();
        if (cached && lasting(count)) cache.file_count = file_count;
    }
    std::string file_name;
    if (selection.one_module) {
        const std::uint32_t name = builder.module_name(selection.module_number);
        if (name != kNoViolationName) file_name = tree.names[name];
    }
    const std::string* chosen = library_names->choose([&] { return file_count; }, set_name, file_name.c_str());
    if (chosen == nullptr) return {};

    // A file's violations come from what was kept of its library when it
    // was read for another file.
    if (selection.one_module) {
        std::shared_ptr<const LibraryEntries> entries;
        if (auto known = cache.libraries.find(*chosen); cached && known != cache.libraries.end()) {
            entries = known->second;
        } else {
            if (!open()) return {};
            auto library = glh_open_library(*chosen, repository.get());
            if (!failures.note_any(library)) return {};
            auto read = std::make_shared<LibraryEntries>();
            auto includes = glh_read_index(*library, kIndexIncludes, kListKindIncludes);
            if (failures.note(includes)) {
                std::vector<include_node> nodes;
                glh_include_entries(*includes, nodes);
                for (auto& node : nodes) read->includes_by_module[node.module_number].push_back(std::move(node));
            }
            const auto functions = glh_read_index_fields(*library, kIndexFunctions, *read);
            failures.note(functions);
            read->functions_read = functions.ok();
            entries = read;
            if (cached && lasting(includes) && lasting(functions)) cache.libraries.emplace(*chosen, std::move(read));
        }
        if (auto own = entries->includes_by_module.find(selection.module_number);
            own != entries->includes_by_module.end()) {
            builder.add_include_names(own->second);
        }
        // An index that cannot be read whole gives no groups at all.
        if (!entries->functions_read) return {};
        entries->replay(selection.module_number, builder);
        return tree;
    }

    if (!open()) return {};
    auto library = glh_open_library(*chosen, repository.get());
    if (!failures.note_any(library)) return {};
    auto includes = glh_read_index(*library, kIndexIncludes, kListKindIncludes);
    if (failures.note(includes)) {
        std::vector<include_node> nodes;
        glh_include_entries(*includes, nodes);
        builder.add_include_names(nodes);
    }
    if (!failures.note(glh_read_index_fields(*library, kIndexFunctions, builder))) return {};
    return tree;
}

}  // namespace

violation_tree read_set_violation_tree(RuleCatalogue& rules, ViolationReadCache& cache, const GlhSession& session,
                                       const char* set_name, ReadFailures& failures) {
    std::vector<int> language_codes;
    if (cache.use(session) && cache.language_codes) {
        language_codes = *cache.language_codes;
    } else {
        const auto read = glh_set_language_codes(language_codes, session);
        failures.note(read);
        if (cache.identity() && lasting(read)) cache.language_codes = language_codes;
    }
    return read_tree(rules, cache, session, set_name, language_codes, GroupSelection{}, failures);
}

violation_tree read_file_violation_tree(RuleCatalogue& rules, ViolationReadCache& cache, const GlhSession& session,
                                        const char* first_set_name, std::int32_t module_number,
                                        std::int32_t language_code, ReadFailures& failures) {
    return read_tree(rules, cache, session, first_set_name, {}, GroupSelection{true, module_number, language_code},
                     failures);
}

ViolationEnumeration::ViolationEnumeration() : cache_(std::make_unique<ViolationReadCache>()) {}
ViolationEnumeration::~ViolationEnumeration() = default;
ViolationEnumeration::ViolationEnumeration(ViolationEnumeration&&) noexcept = default;
ViolationEnumeration& ViolationEnumeration::operator=(ViolationEnumeration&&) noexcept = default;

void ViolationEnumeration::release(bool cache) {
    tree_.clear();
    group_ = entry_ = 0;
    rule_copied_ = name_copied_ = kNothingCopied;
    if (cache && cache_) *cache_ = ViolationReadCache{};
}

void ViolationEnumeration::fill_record(violation_record* record, const violation_entry& v,
                                       const char* current_set_name) {
    RecordBuffers& b = buffers_;
    const violation_rule& rule = tree_.rules[v.rule];
    if (v.rule != rule_copied_) {
        char* end = put_decimal(b.rule_identifier, rule.number);
        end[0] = ' ';
        end[1] = rule.letter;
        end[2] = '\0';
        copy_bounded(b.extra_text, text_of(rule.extra_text));
        copy_bounded(b.rule_text, text_of(rule.text));
        copy_bounded(b.model_text, text_of(rule.model_text));
        rule_copied_ = v.rule;
    }
    // The set name may change between reads of the same tree's names; it is
    // copied every time.
    if (v.file_name != name_copied_ || v.file_name == kNoViolationName) {
        copy_bounded(b.file_name, v.file_name == kNoViolationName ? std::string_view(current_set_name)
                                                                   : std::string_view(tree_.names[v.file_name]));
        name_copied_ = v.file_name;
    }
    write_decimal(b.location, v.location);
    *record = violation_record{b.rule_identifier, b.extra_text, b.rule_text,   b.file_name,
                               b.location,        b.model_text, rule.default_level, v.include_index};
}

const violation_entry* ViolationEnumeration::advance(const violation_source& source,
                                                     const ViolationFilters& filters, RuleCatalogue& rules,
                                                     ReadFailures* failures) {
    if (!started_) {
        release();
        if (!cache_) cache_ = std::make_unique<ViolationReadCache>();
        ReadFailures unused;
        ReadFailures& noted = failures != nullptr ? *failures : unused;
        tree_ = read_set_violation_tree(rules, *cache_, source.session, source.set_name, noted);
        if (tree_.empty()) {
            // The first file of the first set named like the set being read,
            // without regard to case.
            if (indexed_version_ != source.first_set_version) {
                first_set_index_.clear();
                for (std::size_t i = 0; i < source.first_set_files.size(); ++i) {
                    first_set_index_.emplace(folded_text(source.first_set_files[i].file_name.c_str()), i);
                }
                indexed_version_ = source.first_set_version;
            }
            auto listed = first_set_index_.find(folded_text(source.set_name));
            if (listed != first_set_index_.end()) {
                const file_node& file = source.first_set_files[listed->second];
                tree_ = read_file_violation_tree(rules, *cache_, source.session, source.first_set_name,
                                                 file.module_number, file.language_code, noted);
            }
        }
        started_ = true;
        group_ = 0;
        entry_ = 0;
        rule_copied_ = name_copied_ = kNothingCopied;
    }

    // The filters are tested as each violation is handed out, so a filter
    // added between two calls applies to every violation not yet returned.
    while (group_ < tree_.groups.size()) {
        const violation_group& group = tree_.groups[group_];
        if (entry_ < group.first) entry_ = group.first;
        while (entry_ < group.end) {
            const violation_entry& v = tree_.entries[entry_++];
            if (filters.passes(tree_.facts(v))) return &v;
        }
        ++group_;
    }
    return nullptr;
}

int ViolationEnumeration::read_next(violation_record* record, const violation_source& source,
                                    const ViolationFilters& filters, RuleCatalogue& rules,
                                    ReadFailures* failures) {
    if (record == nullptr) return 0;
    reset_record(record);
    const violation_entry* v = advance(source, filters, rules, failures);
    if (v == nullptr) return 0;
    fill_record(record, *v, source.set_name);
    return 1;
}

namespace {

// A text as a view whose data() is always a terminated text.
std::string_view terminated(std::string_view text) { return text.data() == nullptr ? std::string_view("") : text; }

}  // namespace

int ViolationEnumeration::next_view(ViolationView& view, const violation_source& source,
                                    const ViolationFilters& filters, RuleCatalogue& rules, ReadFailures* failures) {
    const violation_entry* v = advance(source, filters, rules, failures);
    if (v == nullptr) {
        view = ViolationView{};
        return 0;
    }
    const violation_rule& rule = tree_.rules[v->rule];
    view.rule_number = rule.number;
    view.rule_letter = rule.letter;
    view.language_code = rule.language_code;
    view.rule_text = terminated(text_of(rule.text));
    view.extra_text = terminated(text_of(rule.extra_text));
    view.model_text = terminated(text_of(rule.model_text));
    view.default_level = rule.default_level;
    view.module_number = v->module_number;
    view.procedure_number = v->procedure_number;
    const std::uint32_t procedure = tree_.groups[group_].procedure_name;
    view.procedure_name = procedure == kNoViolationName ? std::string_view("") : std::string_view(tree_.names[procedure]);
    view.line_number = v->line_number;
    view.location = v->location;
    view.include_index = v->include_index;
    view.file_name = v->file_name == kNoViolationName ? std::string_view(source.set_name)
                                                      : std::string_view(tree_.names[v->file_name]);
    return 1;
}

}  // namespace glh
