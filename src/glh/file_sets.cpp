/*
 * Answers set-level questions about a GLH file by opening its repositories read-only, looking up
 * keys of the "FileInformation" library of the GLT repository or reading the GLC and GLM/GLN
 * libraries, and copying what it finds into caller vectors or index objects. Every query opens its
 * own file through the session, so handles never outlive one call; most of them hold the reader
 * mutex for the whole call and run inside catching_faults. Operations that read many libraries or
 * list entries keep going past failures, remember only the first error and return it together with
 * the count gathered so far. The two index classes fold names once up front so that later look-ups
 * by file name or library name are single hash searches.
 */
#include "glh/file_sets.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "glh/reader_mutex.h"
#include "glh/storage_errors.h"
#include "util/text_utils.h"

namespace glh {

namespace {

// A file opened read-only with one repository (and possibly one library) of
// it; members close in reverse order: library, repository, file.
struct OpenRepository {
    glh_file_ptr file;
    glh_repository_ptr repository;
    glh_library_ptr library;
};

// Opens the file, then the repository with that tag and set number, then the named library only
// when a name is given; on any failure the early return destroys `opened`, releasing whatever was
// already opened.
Result<OpenRepository> open_repository(const GlhSession& session, const char* tag, int set_number = 0,
                                       const char* library_name = nullptr) {
    OpenRepository opened;
    auto file = session.open_file();
    if (!file) return file.error();
    opened.file = std::move(file).value();
    auto repository = glh_find_repository(tag, set_number, opened.file.get());
    if (!repository) return repository.error();
    opened.repository = std::move(repository).value();
    if (library_name != nullptr) {
        auto library = glh_open_library(library_name, opened.repository.get());
        if (!library) return library.error();
        opened.library = std::move(library).value();
    }
    return opened;
}

Result<OpenRepository> open_file_information(const GlhSession& session, int set_number = 0) {
    // File information is always the FileInformation library of a "glt" repository, set 0 unless a
    // set number is passed.
    return open_repository(session, "glt", set_number, kFileInformationLibrary);
}

// One key of the file information, read from the file opened for it alone.
Result<std::unique_ptr<glh_key_value_list>> look_up_file_information(const GlhSession& session, const char* key,
                                                                     int set_number = 0) {
    // Each call opens its own file; the returned key-value list is owned by the caller, while the
    // file, repository and library handles close when `information` goes out of scope.
    auto information = open_file_information(session, set_number);
    if (!information) return information.error();
    return glh_dictionary_lookup(key, *information->library);
}

// Language code of a file in an open file information: the first
// "FilesInSetWithLangCode" entry whose key equals the name (any case).
Result<int> language_code_in(const glh_key_value_list& language_codes, const char* file_name) {
    // A null name skips the search and falls through to the not_found failure, as does a name that
    // no key matches.
    if (file_name != nullptr) {
        for (std::size_t i = 0; i < language_codes.count; ++i) {
            const auto& key = language_codes.keys[i];
            if (key && compare_text(key->c_str(), file_name, false) == 0) {
                const auto& value = language_codes.values[i];
                // A present key with no value text gives code 0; otherwise the text is read by
                // parse_decimal, so "  7" gives 7 and "x" gives 0.
                return value ? parse_decimal(*value) : 0;
            }
        }
    }
    return Error{Status::not_found, std::string("file ") + (file_name ? file_name : "(none)") + " is not listed in " +
                                        kFilesWithLangCodeKey};
}

// The first failure of an operation that goes on past failures.
void keep_first(std::optional<Error>& first, const Error& error) {
    // Later errors are ignored, so the reported reason always names the first library or key that
    // failed.
    if (!first) first = error;
}

// Hands the entries of one library of an open repository that `wanted`
// accepts to `visit` (glh_visit_records).
Result<RecordVisitCounts> visit_library_records(const glh_repository& repository, const std::string& name,
                                          const EntryKindFilter& wanted, const std::function<void(glh_entry&)>& visit,
                                          VisitOrder order = VisitOrder::forward) {
    // The library is opened for this call alone and closed on return, after all its records were
    // visited.
    auto library = glh_open_library(name, &repository);
    if (!library) return library.error();
    return glh_visit_records(*library.value(), wanted, visit, order);
}

// Acceptance test handed to visit_library_records by glh_visit_set_records; every other kind is
// passed over.
bool is_set_record_kind(std::int32_t kind) { return kind == 1 || kind == 30 || kind == 60; }

// The value of an operation that went on past failures, failing with the
// first of them if there was one.
Result<int> with_first_failure(int value, std::optional<Error>& first) {
    // The result fails with the first error but still carries the count, so callers keep what was
    // appended.
    if (first) return {std::move(*first), value};
    return value;
}

// Source for file names when an entry has no key or value text, giving an empty name.
const std::string kEmpty;

}  // namespace

// read_decimal gives no value when there are no digits, so such a text reads as 0.
std::int32_t parse_decimal(const std::string& text) { return read_decimal(text).value_or(0); }

Result<int> glh_set_names(const GlhSession& session, std::vector<std::string>& names, bool use_file_information) {
    // The lock is taken outside catching_faults, so it stays held until the result has been built.
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        int appended = 0;
        if (use_file_information) {
            auto set_names = look_up_file_information(session, kSetNameKey);
            if (!set_names) return set_names.error();
            // Entries without a value text are skipped, so the count returned can be below the
            // list's count.
            for (std::size_t i = 0; i < set_names->count; ++i) {
                if (!set_names->values[i]) continue;
                names.push_back(*set_names->values[i]);
                ++appended;
            }
            return appended;
        }
        auto sets = open_repository(session, "glc");
        if (!sets) return sets.error();
        // The GLC path lists library names of set 0 of the "glc" repository instead of reading the
        // SetName key.
        auto library_names = glh_find_library_names_numnames(*sets->repository);
        if (!library_names) return library_names.error();
        for (auto& name : library_names.value()) {
            names.push_back(std::move(name));
            ++appended;
        }
        return appended;
    });
}

Result<int> glh_set_exists(const GlhSession& session, int set_number) {
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        auto set_names = look_up_file_information(session, kSetNameKey, set_number);
        if (!set_names) return set_names.error();
        // Any successful lookup of the SetName key means the set exists; a missing repository,
        // library or key fails through the early return instead.
        return 1;
    });
}

Result<int> glh_set_files(const char* set_name, const GlhSession& session, std::vector<file_node>& files,
                          bool use_file_information) {
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        int appended = 0;
        if (use_file_information) {
            auto information = open_file_information(session);
            if (!information) return information.error();
            auto modules = glh_dictionary_lookup(kFilesWithModnumKey, *information->library);
            if (!modules) return modules.error();
            auto languages = glh_dictionary_lookup(kFilesWithLangCodeKey, *information->library);
            // Module numbers and language codes pair by position; a position the
            // language list lacks gets code 0, and so does every file when the
            // list is missing. A list that cannot be read is a failure.
            std::optional<Error> first;
            // A not_found status here means only that the language list is absent, which is
            // allowed.
            if (!languages && languages.status() != Status::not_found) keep_first(first, languages.error());
            for (std::size_t i = 0; i < modules->count; ++i) {
                // A slot with neither key nor value is a hole in the list and yields no file.
                if (!modules->keys[i] && !modules->values[i]) continue;  // an empty slot
                file_node node;
                node.module_number = modules->values[i] ? parse_decimal(*modules->values[i]) : 0;
                // The language list pairs with the module list by index: with modules [a, b, c]
                // and codes [3, 5], c gets code 0.
                if (languages && i < languages->count && languages->values[i]) {
                    node.language_code = parse_decimal(*languages->values[i]);
                }
                node.file_name = modules->keys[i] ? *modules->keys[i] : kEmpty;
                files.push_back(std::move(node));
                ++appended;
            }
            return with_first_failure(appended, first);
        }

        // Without a set name there is no GLC library to open, so the call fails before touching
        // the file.
        if (set_name == nullptr) return Error{Status::not_found, "no set name given"};
        auto sets = open_repository(session, "glc", 0, set_name);
        if (!sets) return sets.error();
        auto lists = glh_read_index(*sets->library, kIndexFiles, kListKindFiles);
        if (!lists) return lists.error();
        // Files without a language code take it from the file information, read
        // once on first need from the file already open.
        std::optional<std::unique_ptr<glh_key_value_list>> language_codes;
        std::optional<Error> first;
        const auto missing_or_kept = [&](const Error& error) {
            if (error.status != Status::not_found) keep_first(first, error);
        };
        for (const auto& list : lists->lists) {
            for (const auto& slot : list.slots) {
                if (!slot) continue;
                file_node node;
                // The module number and language code are taken from fields 1 and 2 of each index
                // entry.
                node.module_number = slot->fields[1];
                node.language_code = slot->fields[2];
                node.file_name = slot->value ? *slot->value : kEmpty;
                // A code of 0 or below counts as missing and is looked up by file name in the file
                // information.
                if (node.language_code < 1) {
                    if (!language_codes) {
                        // The optional is filled before the lookup is tried, so a failed lookup is
                        // not repeated for the next file; such files all get code 0.
                        language_codes.emplace();
                        // The GLT repository is searched in the file already open for the GLC
                        // library, not through a new session open.
                        auto glt = glh_find_repository("glt", 0, sets->file.get());
                        if (!glt) missing_or_kept(glt.error());
                        if (glt) {
                            auto information = glh_open_library(kFileInformationLibrary, glt.value().get());
                            if (!information) missing_or_kept(information.error());
                            if (information) {
                                auto lookup = glh_dictionary_lookup(kFilesWithLangCodeKey, *information.value());
                                if (!lookup) missing_or_kept(lookup.error());
                                if (lookup) *language_codes = std::move(lookup).value();
                            }
                        }
                    }
                    // A file not listed in the code list gets the value of the failed
                    // language_code_in result, and that failure is not recorded in `first`.
                    node.language_code =
                        *language_codes ? language_code_in(**language_codes, node.file_name.c_str()).value() : 0;
                }
                files.push_back(std::move(node));
                ++appended;
            }
        }
        return with_first_failure(appended, first);
    });
}

Result<int> glh_file_language_code(const GlhSession& session, const char* file_name) {
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        auto language_codes = look_up_file_information(session, kFilesWithLangCodeKey);
        if (!language_codes) return language_codes.error();
        return language_code_in(*language_codes, file_name);
    });
}

// Reserving the list's count is an upper bound, since entries without a key are skipped.
glh_language_code_index::glh_language_code_index(const glh_key_value_list& language_codes) {
    codes_.reserve(language_codes.count);
    for (std::size_t i = 0; i < language_codes.count; ++i) {
        const auto& key = language_codes.keys[i];
        if (!key) continue;
        const auto& value = language_codes.values[i];
        // As compare_text sees the names: up to their first NUL.
        codes_.emplace(folded_text(key->c_str()), value ? parse_decimal(*value) : 0);
    }
}

Result<int> glh_language_code_index::code_of(const char* file_name) const {
    if (file_name != nullptr) {
        const auto found = codes_.find(folded_text(file_name));
        if (found != codes_.end()) return found->second;
    }
    // Same failure text as language_code_in, so callers see one message whichever path they use.
    return Error{Status::not_found, std::string("file ") + (file_name ? file_name : "(none)") + " is not listed in " +
                                        kFilesWithLangCodeKey};
}

Result<glh_language_code_index> glh_read_language_code_index(const GlhSession& session) {
    ReaderLock lock(reader_mutex());
    return catching_faults<glh_language_code_index>([&]() -> Result<glh_language_code_index> {
        auto language_codes = look_up_file_information(session, kFilesWithLangCodeKey);
        if (!language_codes) return language_codes.error();
        // The index is built while the lock is still held; the looked-up list is released when the
        // lambda returns.
        return glh_language_code_index(*language_codes);
    });
}

Result<int> glh_set_language_codes(std::vector<int>& codes, const GlhSession& session) {
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        auto language_codes = look_up_file_information(session, kFilesWithLangCodeKey);
        if (!language_codes) return language_codes.error();
        // Marks each code in range once, so duplicates collapse and codes below 0 or above 16 are
        // dropped.
        bool present[kLanguageCodeCount] = {};
        for (std::size_t i = 0; i < language_codes->count; ++i) {
            if (!language_codes->values[i]) continue;
            const std::int32_t code = parse_decimal(*language_codes->values[i]);
            if (code >= 0 && code < kLanguageCodeCount) present[code] = true;
        }
        int added = 0;
        for (int code = 0; code < kLanguageCodeCount; ++code) {
            if (present[code]) {
                // Inserting each code at the front while counting upward reverses the order: with
                // codes 2 and 5 present, `codes` becomes [5, 2, ...old contents].
                codes.insert(codes.begin(), code);
                ++added;
            }
        }
        return added;
    });
}

Result<int> glh_file_information_lists(const GlhSession& session, std::unique_ptr<glh_key_value_list>* language_codes,
                                       std::unique_ptr<glh_key_value_list>* module_numbers) {
    // No ReaderLock is taken here; the header leaves locking to the session while it opens the
    // file.
    return catching_faults<int>([&]() -> Result<int> {
        auto information = open_file_information(session);
        if (!information) return information.error();
        // A missing output pointer skips its lookup; a failed lookup of either key does not fail
        // the call.
        if (language_codes != nullptr) {
            *language_codes = glh_dictionary_lookup(kFilesWithLangCodeKey, *information->library);
        }
        if (module_numbers != nullptr) {
            *module_numbers = glh_dictionary_lookup(kFilesWithModnumKey, *information->library);
        }
        // Reaching this line means the FileInformation library opened, whatever the two lookups
        // gave.
        return 1;
    });
}

Result<long long> glh_set_file_count(const glh_file* file) {
    // No file gives a not_found failure that still carries 0 as its value.
    if (file == nullptr) return {Error{Status::not_found, "no open file given"}, 0};
    auto list = glh_dictionary_lookup_path(*file, "glt", kFileInformationLibrary, kFilesWithLangCodeKey);
    // A missing repository, library or key gives a failure carrying -1, which
    // glh_library_name_index::choose treats as fewer than two files.
    if (!list) return {list.error(), -1};
    return static_cast<long long>(list->length());
}

namespace {

// Only slashes turn into backslashes here; a '?' stays as it is.
std::string library_path_name(const char* file_path) {
    // A null path becomes an empty name, which matches only a library whose folded name is empty.
    std::string path_name = file_path ? file_path : "";
    std::replace(path_name.begin(), path_name.end(), '/', '\\');
    return path_name;
}

}  // namespace

glh_library_name_index::glh_library_name_index(std::vector<std::string> names) : names_(std::move(names)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const std::string& name = names_[i];
        std::string folded = folded_text(name.c_str());
        // Names that are empty or start with '$' are indexed in `all_` only, so they can be found
        // by path but never as a preferred name.
        if (!name.empty() && name[0] != '$') own_.emplace(folded, i);
        // emplace keeps the first position of each folded name: with names "A.c" and "a.C" both
        // folding alike, index 0 is kept.
        all_.emplace(std::move(folded), i);
    }
}

const std::string* glh_library_name_index::choose(const std::function<long long()>& file_count,
                                                  const char* file_path, const char* preferred_name) const {
    // The short-circuit means file_count runs only when a preferred name is given; a count of -1
    // or 1 skips straight to the path match.
    if (preferred_name != nullptr && file_count() >= 2) {
        auto own = own_.find(folded_text(preferred_name));
        if (own != own_.end()) return &names_[own->second];
    }
    // Fallback for one-file sets or an unmatched preferred name: the path with slashes turned into
    // backslashes is matched against every name.
    auto named = all_.find(folded_text(library_path_name(file_path).c_str()));
    return named == all_.end() ? nullptr : &names_[named->second];
}

Result<glh_library_ptr> glh_find_file_library(const glh_file& file, const glh_repository& repository,
                                              const char* file_path, const char* preferred_name) {
    return catching_faults<glh_library_ptr>([&]() -> Result<glh_library_ptr> {
        auto names = glh_find_library_names(repository, nullptr);
        if (!names) return names.error();
        // The index is rebuilt on every call from the repository's full list of library names.
        const glh_library_name_index index(std::move(names).value());
        const std::string* chosen =
            index.choose([&] { return glh_set_file_count(&file).value(); }, file_path, preferred_name);
        if (chosen == nullptr) {
            return Error{Status::not_found,
                         repository.group_name + " has no library for the file " + library_path_name(file_path)};
        }
        return glh_open_library(*chosen, &repository);
    });
}

void glh_include_entries(const glh_index_lists& includes, std::vector<include_node>& nodes) {
    for (const auto& list : includes.lists) {
        for (const auto& slot : list.slots) {
            // Empty slots and entries of any other kind are skipped; fields 1 and 5 give the
            // module number and include index.
            if (!slot || slot->kind() != kIncludeEntryKind) continue;
            nodes.push_back(include_node{slot->fields[1], slot->fields[5], slot->value});
        }
    }
}

Result<int> glh_collect_unit_records(const GlhSession& session, const char* library_name,
                                     std::vector<glh_entry>& records) {
    // Each visited entry is moved into `records`, so the visitor leaves it unusable for later use.
    return glh_visit_unit_records(session, library_name, [&](glh_entry& entry) { records.push_back(std::move(entry)); });
}

Result<int> glh_visit_unit_records(const GlhSession& session, const char* library_name,
                                   const std::function<void(glh_entry&)>& visit, const EntryKindFilter& wanted,
                                   std::size_t* entries) {
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        auto file = session.open_file();
        if (!file) return file.error();
        // GLM is preferred; it is dropped below when it holds no objects.
        glh_repository_ptr repository = glh_find_repository("glm", 0, file.get());
        // An empty GLM repository is closed so that the emptiness check below falls back to the
        // GLN repository.
        if (repository && glh_repository_object_count(*repository).value() < 1) glh_close_repository(repository);
        if (!repository) {
            auto units = glh_find_repository("gln", 0, file.get());
            if (!units) return units.error();
            repository = std::move(units).value();
        }
        // Computed before any library is read, so the GLM flag is returned even when later reads
        // fail.
        const int from_glm = repository->type == kRepoGLM ? 1 : 0;

        std::optional<Error> first_failure;
        std::vector<std::string> names;
        if (library_name != nullptr) {
            names.emplace_back(library_name);
        } else if (auto all = glh_find_library_names(*repository, nullptr)) {
            names = std::move(all).value();
        } else {
            keep_first(first_failure, all.error());
        }
        for (const auto& name : names) {
            auto visited = visit_library_records(*repository, name, wanted, visit);
            if (!visited) {
                // A library that fails is passed over and the remaining ones are still visited.
                keep_first(first_failure, visited.error());
            } else if (entries != nullptr) {
                *entries += visited->entries;
            }
        }
        return with_first_failure(from_glm, first_failure);
    });
}

Result<int> glh_collect_set_records(const GlhSession& session, std::vector<glh_entry>& records) {
    // Moves each handed-on entry into `records`, in the backward order glh_visit_set_records
    // produces.
    return glh_visit_set_records(session, [&](glh_entry& entry) { records.push_back(std::move(entry)); });
}

Result<int> glh_visit_set_records(const GlhSession& session, const std::function<void(glh_entry&)>& visit) {
    ReaderLock lock(reader_mutex());
    return catching_faults<int>([&]() -> Result<int> {
        auto sets = open_repository(session, "glc");
        if (!sets) return sets.error();
        auto names = glh_find_library_names(*sets->repository, nullptr);
        if (!names) return names.error();
        std::optional<Error> first_failure;
        // Newest first, as the records were pushed onto the front in reading
        // order: the libraries from the last, each from its last entry. A
        // library is surveyed before any of its entries is handed on, so one
        // that cannot be read hands on none.
        std::size_t visited = 0;
        for (auto name = names->rbegin(); name != names->rend(); ++name) {
            auto entries = visit_library_records(*sets->repository, *name, is_set_record_kind, visit,
                                                 VisitOrder::backward);
            if (!entries) {
                keep_first(first_failure, entries.error());
                continue;
            }
            // Only entries handed on to `visit` are counted, so the result is the number of set
            // records delivered.
            visited += entries->handed_on;
        }
        return with_first_failure(static_cast<int>(visited), first_failure);
    });
}

}  // namespace glh
