#include "glh/file_sets.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "glh/reader_mutex.h"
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

OpenRepository open_repository(const char* glh_path, const char* tag, int set_number = 0,
                               const char* library_name = nullptr) {
    OpenRepository opened;
    opened.file = glh_open_file(glh_path, "READ_ONLY");
    if (!opened.file) return opened;
    opened.repository = glh_find_repository(tag, set_number, opened.file.get());
    if (opened.repository && library_name != nullptr) {
        opened.library = glh_open_library(library_name, opened.repository.get());
    }
    return opened;
}

std::unique_ptr<glh_key_value_list> lookup_file_information(OpenRepository& information, const char* key) {
    if (!information.library) return nullptr;
    return glh_dictionary_lookup(key, *information.library);
}

OpenRepository open_file_information(const char* glh_path, int set_number = 0) {
    return open_repository(glh_path, "glt", set_number, kFileInformationLibrary);
}

// Language code of a file in an open file information: the first
// "FilesInSetWithLangCode" entry whose key equals the name (any case).
int language_code_in(const glh_key_value_list* language_codes, const char* file_name) {
    if (language_codes == nullptr || file_name == nullptr) return 0;
    for (std::size_t i = 0; i < language_codes->count; ++i) {
        const auto& key = language_codes->keys[i];
        if (key && compare_text(key->c_str(), file_name, false) == 0) {
            const auto& value = language_codes->values[i];
            return value ? parse_decimal(*value) : 0;
        }
    }
    return 0;
}

const std::string kEmpty;

}  // namespace

std::int32_t parse_decimal(const std::string& text) { return read_decimal(text).value_or(0); }

void glh_set_names(const char* glh_path, std::vector<std::string>& names, bool use_file_information) {
    ReaderLock lock(reader_mutex());
    if (use_file_information) {
        OpenRepository information = open_file_information(glh_path);
        if (auto set_names = lookup_file_information(information, kSetNameKey)) {
            for (std::size_t i = 0; i < set_names->count; ++i) {
                if (set_names->values[i]) names.push_back(*set_names->values[i]);
            }
        }
        return;
    }
    OpenRepository sets = open_repository(glh_path, "glc");
    if (!sets.repository) return;
    for (auto& name : glh_find_library_names_numnames(*sets.repository)) names.push_back(std::move(name));
}

int glh_set_exists(const char* glh_path, int set_number) {
    ReaderLock lock(reader_mutex());
    OpenRepository information = open_file_information(glh_path, set_number);
    return lookup_file_information(information, kSetNameKey) ? 1 : 0;
}

int glh_set_files(const char* set_name, const char* glh_path, std::vector<file_node>& files,
                  bool use_file_information) {
    ReaderLock lock(reader_mutex());
    int appended = 0;
    if (use_file_information) {
        OpenRepository information = open_file_information(glh_path);
        auto modules = lookup_file_information(information, kFilesWithModnumKey);
        if (!modules) return 0;
        auto languages = lookup_file_information(information, kFilesWithLangCodeKey);
        // Module numbers and language codes pair by position; a position the
        // language list lacks gets code 0.
        for (std::size_t i = 0; i < modules->count; ++i) {
            if (!modules->keys[i] && !modules->values[i]) continue;  // an empty slot
            file_node node;
            node.module_number = modules->values[i] ? parse_decimal(*modules->values[i]) : 0;
            if (languages && i < languages->count && languages->values[i]) {
                node.language_code = parse_decimal(*languages->values[i]);
            }
            node.file_name = modules->keys[i] ? *modules->keys[i] : kEmpty;
            files.push_back(std::move(node));
            ++appended;
        }
        return appended;
    }

    if (set_name == nullptr) return 0;
    OpenRepository sets = open_repository(glh_path, "glc", 0, set_name);
    if (!sets.library) return 0;
    auto lists = glh_read_index(*sets.library, kIndexFiles, kListKindFiles);
    if (!lists) return 0;
    // Files without a language code take it from the file information, read
    // once on first need from the file already open.
    std::optional<std::unique_ptr<glh_key_value_list>> language_codes;
    for (const auto& list : lists->lists) {
        for (const auto& slot : list.slots) {
            if (!slot) continue;
            file_node node;
            node.module_number = slot->fields[1];
            node.language_code = slot->fields[2];
            node.file_name = slot->value ? *slot->value : kEmpty;
            if (node.language_code < 1) {
                if (!language_codes) {
                    OpenRepository information{nullptr, glh_find_repository("glt", 0, sets.file.get()), nullptr};
                    if (information.repository) {
                        information.library = glh_open_library(kFileInformationLibrary, information.repository.get());
                    }
                    language_codes = lookup_file_information(information, kFilesWithLangCodeKey);
                }
                node.language_code = language_code_in(language_codes->get(), node.file_name.c_str());
            }
            files.push_back(std::move(node));
            ++appended;
        }
    }
    return appended;
}

int glh_file_language_code(const char* glh_path, const char* file_name) {
    ReaderLock lock(reader_mutex());
    OpenRepository information = open_file_information(glh_path);
    auto language_codes = lookup_file_information(information, kFilesWithLangCodeKey);
    return language_code_in(language_codes.get(), file_name);
}

int glh_set_language_codes(std::vector<int>& codes, const char* glh_path) {
    ReaderLock lock(reader_mutex());
    std::unique_ptr<glh_key_value_list> language_codes;
    glh_file_information_lists(glh_path, &language_codes, nullptr);
    if (!language_codes) return 0;
    bool present[kLanguageCodeCount] = {};
    for (std::size_t i = 0; i < language_codes->count; ++i) {
        if (!language_codes->values[i]) continue;
        const std::int32_t code = parse_decimal(*language_codes->values[i]);
        if (code >= 0 && code < kLanguageCodeCount) present[code] = true;
    }
    int added = 0;
    for (int code = 0; code < kLanguageCodeCount; ++code) {
        if (present[code]) {
            codes.insert(codes.begin(), code);
            ++added;
        }
    }
    return added;
}

int glh_file_information_lists(const char* glh_path, std::unique_ptr<glh_key_value_list>* language_codes,
                               std::unique_ptr<glh_key_value_list>* module_numbers) {
    OpenRepository information = open_file_information(glh_path);
    if (!information.library) return 0;
    if (language_codes != nullptr) *language_codes = lookup_file_information(information, kFilesWithLangCodeKey);
    if (module_numbers != nullptr) *module_numbers = lookup_file_information(information, kFilesWithModnumKey);
    return 1;
}

long long glh_set_file_count(const glh_file* file) {
    if (file == nullptr) return 0;
    auto list = glh_dictionary_lookup_path(*file, "glt", kFileInformationLibrary, kFilesWithLangCodeKey);
    if (!list) return -1;
    return static_cast<long long>(list->length());
}

glh_library_ptr glh_find_file_library(const glh_file& file, const glh_repository& repository, const char* file_path,
                                      const char* preferred_name) {
    auto names = glh_find_library_names(repository, nullptr);
    if (!names) return nullptr;
    // Only slashes turn into backslashes here; a '?' stays as it is.
    std::string path_name = file_path ? file_path : "";
    std::replace(path_name.begin(), path_name.end(), '/', '\\');

    const std::string* chosen = nullptr;
    if (preferred_name != nullptr && glh_set_file_count(&file) >= 2) {
        for (const auto& name : *names) {
            if (!name.empty() && name[0] != '$' && compare_text(name.c_str(), preferred_name, false) == 0) {
                chosen = &name;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        for (const auto& name : *names) {
            if (compare_text(name.c_str(), path_name.c_str(), false) == 0) {
                chosen = &name;
                break;
            }
        }
    }
    if (chosen == nullptr) return nullptr;
    return glh_open_library(*chosen, &repository);
}

void glh_include_entries(const glh_index_lists& includes, std::vector<include_node>& nodes) {
    for (const auto& list : includes.lists) {
        for (const auto& slot : list.slots) {
            if (!slot || slot->kind() != kIncludeEntryKind) continue;
            nodes.push_back(include_node{slot->fields[1], slot->fields[5], slot->value});
        }
    }
}

int glh_collect_unit_records(const char* glh_path, const char* library_name, std::vector<glh_entry>& records) {
    ReaderLock lock(reader_mutex());
    glh_file_ptr file = glh_open_file(glh_path, "READ_ONLY");
    if (!file) return 0;
    glh_repository_ptr repository = glh_find_repository("glm", 0, file.get());
    if (repository && glh_repository_object_count(*repository) < 1) glh_close_repository(repository);
    if (!repository) repository = glh_find_repository("gln", 0, file.get());
    if (!repository) return 0;

    std::vector<std::string> names;
    if (library_name != nullptr) {
        names.emplace_back(library_name);
    } else if (auto all = glh_find_library_names(*repository, nullptr)) {
        names = std::move(*all);
    }
    for (const auto& name : names) {
        glh_library_ptr library = glh_open_library(name, repository.get());
        if (!library) continue;
        if (auto entries = glh_read_records(*library)) {
            for (auto& slot : entries->slots) {
                if (slot) records.push_back(std::move(*slot));
            }
        }
    }
    return repository->type == kRepoGLM ? 1 : 0;
}

int glh_collect_set_records(const char* glh_path, std::vector<glh_entry>& records) {
    ReaderLock lock(reader_mutex());
    OpenRepository sets = open_repository(glh_path, "glc");
    if (!sets.repository) return 0;
    auto names = glh_find_library_names(*sets.repository, nullptr);
    if (!names) return 0;
    std::vector<glh_entry> collected;
    for (const auto& name : *names) {
        glh_library_ptr library = glh_open_library(name, sets.repository.get());
        if (!library) continue;
        if (auto entries = glh_read_records(*library)) {
            for (auto& slot : entries->slots) {
                if (!slot) continue;
                const std::int32_t kind = slot->kind();
                if (kind == 1 || kind == 30 || kind == 60) collected.push_back(std::move(*slot));
            }
        }
    }
    // Newest first, as the records were pushed onto the front in reading order.
    records.insert(records.end(), collected.rbegin(), collected.rend());
    return static_cast<int>(collected.size());
}

}  // namespace glh
