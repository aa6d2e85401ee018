#include "api/violations.h"

#include <unordered_map>

#include "glh/file_sets.h"
#include "glh/reader_mutex.h"
#include "util/text_utils.h"
#include "glhreader.h"

namespace glh {

namespace {

constexpr const char* kEmptyText = "";

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// File names of a set by module number (the first file listed wins).
std::unordered_map<std::int32_t, SharedText> file_names_by_module(const std::vector<file_node>& files) {
    std::unordered_map<std::int32_t, SharedText> names;
    for (const auto& file : files) {
        if (names.count(file.module_number) == 0) {
            names.emplace(file.module_number, std::make_shared<const std::string>(file.file_name));
        }
    }
    return names;
}

SharedText lookup(const std::unordered_map<std::int32_t, SharedText>& names, std::int32_t module_number) {
    auto it = names.find(module_number);
    return it == names.end() ? nullptr : it->second;
}

// What a tree read has open and read while it holds the reader mutex.
struct LibraryIndexes {
    std::unique_ptr<glh_index_lists> functions;
    std::unordered_map<std::uint64_t, SharedText> includes;  // (module, include index) -> name
};

LibraryIndexes read_library_indexes(glh_library& library) {
    LibraryIndexes read;
    read.functions = glh_read_index(library, kIndexFunctions, kListKindFunctions);
    if (auto includes = glh_read_index(library, kIndexIncludes, kListKindIncludes)) {
        std::vector<include_node> nodes;
        glh_include_entries(*includes, nodes);
        for (auto& node : nodes) {
            // The first node listed for a (module, index) pair wins.
            auto key = pair_key(node.module_number, node.include_index);
            if (read.includes.count(key) == 0) {
                read.includes.emplace(key, node.file_name ? std::make_shared<const std::string>(*node.file_name)
                                                          : SharedText());
            }
        }
    }
    return read;
}

const glh_entry* first_entry(const glh_entry_list& list) {
    return !list.slots.empty() && list.slots.front() ? &*list.slots.front() : nullptr;
}

// How groups are built: the whole set (language from field 9) or one module
// of it (only that module's violations, with the file's language).
struct GroupSelection {
    bool one_module = false;
    std::int32_t module_number = 0;
    std::int32_t language_code = 0;
};

void build_groups(const RuleCatalogue& rules, const LibraryIndexes& indexes,
                  const std::unordered_map<std::int32_t, SharedText>& file_names, const GroupSelection& selection,
                  violation_tree& tree) {
    if (!indexes.functions) return;
    for (const auto& list : indexes.functions->lists) {
        const glh_entry* head = first_entry(list);
        const std::int32_t group_module = head ? head->fields[1] : 0;
        if (selection.one_module && group_module != selection.module_number && group_module != 0) continue;

        violation_group group;
        group.module_number = group_module;
        group.procedure_number = head ? head->fields[2] : 0;
        group.file_name = lookup(file_names, group_module);
        if (!list.name.empty()) group.procedure_name = std::make_shared<const std::string>(list.name);
        for (const auto& slot : list.slots) {
            if (!slot || slot->kind() != kViolationEntryKind) continue;
            const glh_entry& e = *slot;
            if (selection.one_module && e.fields[1] != selection.module_number) continue;

            violation_entry v;
            v.line_number = e.fields[11];
            v.location = e.fields[10];
            v.rule_number = e.fields[6];
            v.rule_letter = static_cast<char>(e.fields[7] & 0xFF);
            v.module_number = e.fields[1];
            v.procedure_number = e.fields[2] != 0 ? group.procedure_number : 0;
            v.include_index = e.fields[5];
            v.language_code = selection.one_module ? selection.language_code : e.fields[9];

            const rule_table* table = rules.table_for(v.language_code);
            const rule_entry* rule = table ? table->find(v.rule_number, v.rule_letter) : nullptr;
            if (rule == nullptr) continue;  // a violation of an unknown rule is left out
            v.file_name = lookup(file_names, v.module_number);
            v.rule_text = rule->text;
            v.extra_text = rule->extra_text;
            v.model_text = rule->model_text;
            v.default_level = rule->default_level;
            if (v.include_index >= 1) {
                auto it = indexes.includes.find(pair_key(v.module_number, v.include_index));
                if (it != indexes.includes.end()) v.include_file_name = it->second;
            }
            group.violations.push_back(std::move(v));
        }
        tree.push_back(std::move(group));
    }
}

bool has_text(const SharedText& text) { return text && !text->empty(); }

void reset_record(violation_record* record) {
    *record = violation_record{kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText, 0, 0};
}

// Reads the tree of a set's GLQ library: the library named like the set, or
// for one module of a set of several files the library named like that
// module's file. Rule tables are filled first for the codes given.
violation_tree read_tree(RuleCatalogue& rules, const char* glh_path, const char* set_name,
                         const std::vector<int>& fill_codes, const GroupSelection& selection) {
    std::vector<file_node> files;
    glh_set_files(set_name, glh_path, files, false);
    const auto file_names = file_names_by_module(files);

    violation_tree tree;
    ReaderLock lock(reader_mutex());
    glh_file_ptr file = glh_open_file(glh_path, "READ_ONLY");
    if (!file) return tree;
    glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
    if (!repository) return tree;
    for (int code : fill_codes) rules.fill_table(*repository, code);
    if (!glh_find_library_names(*repository, nullptr)) return tree;
    const SharedText file_name = selection.one_module ? lookup(file_names, selection.module_number) : nullptr;
    glh_library_ptr library =
        glh_find_file_library(*file, *repository, set_name, file_name ? file_name->c_str() : "");
    if (!library) return tree;
    build_groups(rules, read_library_indexes(*library), file_names, selection, tree);
    return tree;
}

}  // namespace

violation_tree read_set_violation_tree(RuleCatalogue& rules, const char* glh_path, const char* set_name) {
    std::vector<int> language_codes;
    glh_set_language_codes(language_codes, glh_path);
    return read_tree(rules, glh_path, set_name, language_codes, GroupSelection{});
}

violation_tree read_file_violation_tree(RuleCatalogue& rules, const char* glh_path, const char* first_set_name,
                                        std::int32_t module_number, std::int32_t language_code) {
    return read_tree(rules, glh_path, first_set_name, {}, GroupSelection{true, module_number, language_code});
}

void ViolationEnumeration::fill_record(violation_record* record, const violation_group& group,
                                       const violation_entry& v, const char* current_set_name) {
    RecordBuffers& b = buffers_;
    format_bounded(b.rule_identifier, "{} {}", v.rule_number, v.rule_letter);
    copy_bounded(b.extra_text, text_of(v.extra_text));
    copy_bounded(b.rule_text, text_of(v.rule_text));
    const SharedText& name = has_text(v.include_file_name) ? v.include_file_name
                             : has_text(v.file_name)       ? v.file_name
                                                           : group.file_name;
    copy_bounded(b.file_name, has_text(name) ? text_of(name) : std::string_view(current_set_name));
    write_decimal(b.location, v.location);
    copy_bounded(b.model_text, text_of(v.model_text));
    *record = violation_record{b.rule_identifier, b.extra_text, b.rule_text,   b.file_name,
                               b.location,        b.model_text, v.default_level, v.include_index};
    place_ = violation_place{v.module_number, v.procedure_number, v.line_number, v.language_code,
                             group.procedure_name};
}

int ViolationEnumeration::read_next(violation_record* record, const violation_source& source,
                                    const ViolationFilters& filters, RuleCatalogue& rules) {
    if (record == nullptr) return 0;
    reset_record(record);
    place_ = violation_place{};

    if (!started_) {
        release();
        tree_ = read_set_violation_tree(rules, source.glh_path, source.set_name);
        if (tree_.empty()) {
            for (const auto& file : source.first_set_files) {
                if (compare_text(file.file_name.c_str(), source.set_name, false) == 0) {
                    tree_ = read_file_violation_tree(rules, source.glh_path, source.first_set_name,
                                                     file.module_number, file.language_code);
                    break;
                }
            }
        }
        started_ = true;
        group_ = 0;
        entry_ = 0;
    }

    // The filters are tested as each violation is handed out, so a filter
    // added between two calls applies to every violation not yet returned.
    while (group_ < tree_.size()) {
        const violation_group& group = tree_[group_];
        while (entry_ < group.violations.size()) {
            const violation_entry& v = group.violations[entry_++];
            if (filters.passes(v.facts())) {
                fill_record(record, group, v, source.set_name);
                return 1;
            }
        }
        ++group_;
        entry_ = 0;
    }
    return 0;
}

}  // namespace glh
