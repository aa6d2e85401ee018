// Set-level queries over a GLH file: the names of the analysed sets, the
// files of a set with their module numbers and language codes, a file's
// language code, the languages present, the library holding one file's
// results, include entries, and the record collections of the static
// information.
//
// Operations that take a session (a path converts to a session of one
// call) read the file its session holds open (glh_session.h); those marked
// "locks" hold the reader mutex meanwhile.
//
// Every query gives a Result (glh_result.h) whose value is the query's
// integer result or handle; on failure the value is the one stated below for
// that case (what was appended stays appended), and the status and reason
// say why: the file, repository, library or key that is missing or damaged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "glh/glh_entries.h"
#include "glh/glh_session.h"
#include "glh/repository_library.h"

namespace glh {

constexpr int kLanguageCodeCount = 17;

constexpr const char* kFileInformationLibrary = "FileInformation";
constexpr const char* kSetNameKey = "SetName";
constexpr const char* kFilesWithModnumKey = "FilesInSetWithModnum";
constexpr const char* kFilesWithLangCodeKey = "FilesInSetWithLangCode";
constexpr int kIncludeEntryKind = 13;

// One file of a set.
struct file_node {
    std::int32_t module_number = 0;
    std::int32_t language_code = 0;
    std::string file_name;
};

// One include entry: the including module, the include index and the
// included file's name (absent when the entry has no value text).
struct include_node {
    std::int32_t module_number = 0;
    std::int32_t include_index = 0;
    std::optional<std::string> file_name;
};

// Reads a decimal number the way the stored texts are written: leading
// blanks, an optional sign and digits; 0 when there are none. Values beyond
// the int32 range saturate.
std::int32_t parse_decimal(const std::string& text);

// Locks. Appends the set names: with `use_file_information`, the "SetName"
// values of the plain GLT repository; otherwise the GLC library names in
// increasing name order. The number of names appended.
Result<int> glh_set_names(const GlhSession& session, std::vector<std::string>& names, bool use_file_information);

// Locks. 1 when the GLT repository of that set number holds file
// information with a "SetName" key, else 0 (failed, saying what is missing).
Result<int> glh_set_exists(const GlhSession& session, int set_number);

// Locks. Appends the files of a set and returns how many were appended.
// With `use_file_information` the set name is not used and the files come
// from the plain GLT repository; otherwise from the set's GLC library.
Result<int> glh_set_files(const char* set_name, const GlhSession& session, std::vector<file_node>& files,
                          bool use_file_information);

// Locks. Language code of a file (matched without regard to case), 0 when
// the file is not listed (failed with not_found).
Result<int> glh_file_language_code(const GlhSession& session, const char* file_name);

// The "FilesInSetWithLangCode" list of the file information indexed by
// file name, for asking the language code of many files: each answer costs
// the same however many files are listed.
class glh_language_code_index {
public:
    glh_language_code_index() = default;
    explicit glh_language_code_index(const glh_key_value_list& language_codes);

    // What glh_file_language_code gives for the name: the code of the first
    // entry named like it (without regard to case), or 0 failed with
    // not_found.
    Result<int> code_of(const char* file_name) const;

private:
    // Code of the first entry of each folded name (folded_text).
    std::unordered_map<std::string, std::int32_t> codes_;
};

// Locks. The file information's language codes indexed by file name. When
// the list cannot be read it fails as glh_file_language_code does, holding
// an empty index (which lists no file).
Result<glh_language_code_index> glh_read_language_code_index(const GlhSession& session);

// Locks. Puts each language code 0 to 16 present in the file information at
// the head of `codes`, so they stand in decreasing order; returns how many.
Result<int> glh_set_language_codes(std::vector<int>& codes, const GlhSession& session);

// Locks while its session opens the file (the lock is recursive, so a
// caller may hold it). Reads the "FilesInSetWithLangCode" and
// "FilesInSetWithModnum" lists of the plain GLT repository into the outputs
// that are given (null where a list is missing). 1 when the FileInformation
// library was opened, else 0.
Result<int> glh_file_information_lists(const GlhSession& session, std::unique_ptr<glh_key_value_list>* language_codes,
                                       std::unique_ptr<glh_key_value_list>* module_numbers);

// Does not lock (the caller holds the mutex). Number of entries of the
// "FilesInSetWithLangCode" list; -1 when the key is missing, 0 without a file.
Result<long long> glh_set_file_count(const glh_file* file);

// Does not lock. Opens the library of a GLQ repository that holds one source
// file's results: with two or more files in the set, the first library not
// starting with '$' named like `preferred_name`; otherwise, or when none is,
// the library named like `file_path` (slashes as backslashes). Names compare
// without regard to case.
// A repository's library names, indexed so that the choice of a file's
// library costs the same however many libraries there are.
class glh_library_name_index {
public:
    glh_library_name_index() = default;
    explicit glh_library_name_index(std::vector<std::string> names);

    bool empty() const { return names_.empty(); }
    // The name glh_find_file_library takes for `file_path` (file_count gives
    // the set's file count, asked for only when a preferred name is given);
    // null when no name fits.
    const std::string* choose(const std::function<long long()>& file_count, const char* file_path,
                              const char* preferred_name) const;

private:
    std::vector<std::string> names_;
    // Position of the first name of each folded form (folded_text); of the
    // names neither empty nor starting with '$' in `own_`.
    std::unordered_map<std::string, std::size_t> all_;
    std::unordered_map<std::string, std::size_t> own_;
};
Result<glh_library_ptr> glh_find_file_library(const glh_file& file, const glh_repository& repository,
                                              const char* file_path, const char* preferred_name);

// Appends one node per present entry of kind 13, in order.
void glh_include_entries(const glh_index_lists& includes, std::vector<include_node>& nodes);

// Locks. Appends copies of every entry of the named library (or of every
// library) of the GLM repository, or of the GLN repository when the GLM one
// is missing or empty, in reading order. 1 when they came from GLM. A
// library that cannot be read is passed over; the result then fails with
// the first such reason but keeps its value.
Result<int> glh_collect_unit_records(const GlhSession& session, const char* library_name,
                                     std::vector<glh_entry>& records);

// Locks. The same entries handed one by one to `visit`, in the same order,
// without holding more than a window of records at a time
// (glh_visit_records): only the entries of the kinds `wanted` accepts (empty:
// all) are decoded and handed on; `entries`, when given, is increased by the
// number of entries of every kind. The same result.
Result<int> glh_visit_unit_records(const GlhSession& session, const char* library_name,
                                   const std::function<void(glh_entry&)>& visit, const EntryKindFilter& wanted = {},
                                   std::size_t* entries = nullptr);

// Locks. Adds copies of the entries of kinds 1, 30 and 60 of every GLC
// library, in reverse reading order; returns how many. Libraries that cannot
// be read are passed over as by glh_collect_unit_records.
Result<int> glh_collect_set_records(const GlhSession& session, std::vector<glh_entry>& records);

// Locks. The same entries handed one by one to `visit`, in the same order,
// without holding more than a window of records at a time; the same result.
Result<int> glh_visit_set_records(const GlhSession& session, const std::function<void(glh_entry&)>& visit);

// A node keyed by two integers.
template <class Value>
struct triple_node {
    std::int32_t first = 0;
    std::int32_t second = 0;
    Value value{};
};

// Value of the first node matching both integers; a default value when none.
template <class Value>
Value triple_lookup(const std::vector<triple_node<Value>>& nodes, std::int32_t first, std::int32_t second) {
    for (const auto& node : nodes) {
        if (node.first == first && node.second == second) return node.value;
    }
    return Value{};
}

}  // namespace glh
