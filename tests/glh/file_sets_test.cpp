// Set queries: set names, files of a set and their language codes, the
// languages present, the library of one file, include entries and the record
// collections; and the reader mutex around every query that opens a file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <type_traits>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "glh/file_sets.h"
#include "glh/reader_mutex.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"

using namespace glh;
using namespace glh::test;
using nlohmann::json;

namespace {

// Every test leaves no HDF5 object open and the reader mutex free.
class FileSets : public ::testing::Test {
protected:
    // Runs after every test, so a query that leaks an HDF5 handle or returns with the reader mutex
    // locked fails the test that caused it, not a later one.
    void TearDown() override {
        EXPECT_EQ(open_hdf5_objects(), 0);
        expect_mutex_free();
    }

public:
    // try_lock returns at once, so a mutex that is still held fails the expectation instead of
    // hanging the test. The tests call this between queries as well as in TearDown.
    static void expect_mutex_free() {
        const bool free = reader_mutex().try_lock();
        EXPECT_TRUE(free) << "the reader mutex is still held";
        // Unlocks only when try_lock took the mutex, so a failed check leaves the mutex as it
        // found it.
        if (free) reader_mutex().unlock();
    }
};

// One library entry in the JSON shape that glh_description takes: a fields object, whose keys such
// as "1", "2" and "3" are field numbers, plus a text value.
json text_entry(const json& fields, const std::string& value) { return {{"fields", fields}, {"value", value}}; }

// One key/value entry, the form each dictionary list in FileInformation uses.
json pair_entry(const std::string& key, const std::string& value) { return {{"key", key}, {"value", value}}; }

// A FileInformation library from its three dictionary lists, given as
// (key, value) pairs; a list that is none is not written.
json file_information(const std::optional<std::vector<std::string>>& set_names,
                      const std::vector<std::pair<std::string, std::string>>& module_numbers,
                      const std::optional<std::vector<std::pair<std::string, std::string>>>& language_codes) {
    // All keys share this one flat entry array, and each key lists its entries by position in it.
    json entries = json::array();
    json keys = json::array();
    // Appends the key's entries and records where they landed. With two set names and one module
    // file, SetName gets positions 0 and 1 and FilesInSetWithModnum gets position 2.
    auto add_key = [&](const char* key, const std::vector<json>& key_entries) {
        std::vector<int> positions;
        for (const json& e : key_entries) {
            positions.push_back(static_cast<int>(entries.size()));
            entries.push_back(e);
        }
        keys.push_back({{"key", key}, {"entries", positions}});
    };
    // SetName and FilesInSetWithLangCode are written only when given. FilesInSetWithModnum is
    // always written, even when its list is empty.
    if (set_names) {
        std::vector<json> e;
        for (const auto& name : *set_names) e.push_back({{"value", name}});
        add_key("SetName", e);
    }
    std::vector<json> modules;
    for (const auto& [path, number] : module_numbers) modules.push_back(pair_entry(path, number));
    add_key("FilesInSetWithModnum", modules);
    if (language_codes) {
        std::vector<json> languages;
        for (const auto& [path, code] : *language_codes) languages.push_back(pair_entry(path, code));
        add_key("FilesInSetWithLangCode", languages);
    }
    return {{"name", "FileInformation"}, {"entries", entries}, {"indexes", {{"Dictionary", keys}}}};
}

// A library with entries but no index, used where a query scans every entry.
json library_with_entries(const std::string& name, const std::vector<json>& entries) {
    return {{"name", name}, {"entries", entries}};
}

// Used only to print the actual names when expect_files finds a size mismatch.
std::vector<std::string> file_names(const std::vector<file_node>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.file_name);
    return names;
}

// One expected file, in the same order as the brace-initialised file_node values in the tests:
// module number, language code, name.
struct FileExpect {
    std::int32_t module_number;
    std::int32_t language_code;
    std::string file_name;
};

// The size is asserted before the loop, so a short result stops the check instead of indexing past
// the end. Files are compared in order, so order is part of every expectation.
void expect_files(const std::vector<file_node>& files, const std::vector<FileExpect>& expected) {
    ASSERT_EQ(files.size(), expected.size()) << ::testing::PrintToString(file_names(files));
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].module_number, expected[i].module_number) << "file " << i;
        EXPECT_EQ(files[i].language_code, expected[i].language_code) << "file " << i;
        EXPECT_EQ(files[i].file_name, expected[i].file_name) << "file " << i;
    }
}

// The directory does not exist, so any open by this path fails. The tests use it to check each
// query's result when the file cannot be opened.
const char* const kMissingFile = "/nonexistent/directory/missing.glh";

}  // namespace

// ---------------------------------------------------------------- set names

TEST_F(FileSets, SetNamesComeFromTheSetNameKeyOrElseFromTheGlcLibraries) {
    const std::vector<FileSpec> files = {{"a.c", 1, 2}};
    // The GLC libraries are written as zeta, Alpha, beta, but the cases expect Alpha, beta, zeta.
    // The names therefore come back sorted, not in write order.
    const std::vector<json> glc_libraries = {set_files_library("zeta", files), set_files_library("Alpha", files),
                                             set_files_library("beta", files)};
    // exists is the expected glh_set_exists result for set 0. The loop passes that result on as
    // the flag choosing where glh_set_names reads from.
    const struct {
        const char* name;
        json description;
        int exists;
        std::vector<std::string> names;
    } cases[] = {
        {"SetName key",
         glh_description({repository("glt", {file_information(std::vector<std::string>{"first", "second"},
                                                              {{"a.c", "1"}}, std::nullopt)}),
                          repository("glc", glc_libraries)}),
         1,
         {"first", "second"}},
        {"no SetName key",
         glh_description({repository("glt", {file_information(std::nullopt, {{"a.c", "1"}}, std::nullopt)}),
                          repository("glc", glc_libraries)}),
         0,
         {"Alpha", "beta", "zeta"}},
        {"no GLT repository", glh_description({repository("glc", glc_libraries)}), 0, {"Alpha", "beta", "zeta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_glh_fixture(c.description);
        // When the SetName key is present, exists is 1 and the names come from that key in stored
        // order. Otherwise the flag is false and the names come from the GLC library names.
        const int exists = glh_set_exists(path.c_str(), 0);
        EXPECT_EQ(exists, c.exists);
        FileSets::expect_mutex_free();
        // The list starts with "kept": glh_set_names appends and never clears what the caller
        // passed in.
        std::vector<std::string> names = {"kept"};
        glh_set_names(path.c_str(), names, exists == 1);
        FileSets::expect_mutex_free();
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected);
        // Checked inside the loop because TearDown sees only the state after the last case.
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
}

// Three GLT repositories: the unnumbered one, number 2, and number 3. Number 3 has no SetName key.
TEST_F(FileSets, SetExistsLooksAtTheNumberedGltRepository) {
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information(std::vector<std::string>{"plain"}, {}, std::nullopt)}),
         repository("glt", {file_information(std::vector<std::string>{"two"}, {}, std::nullopt)}, 2),
         repository("glt", {file_information(std::nullopt, {}, std::nullopt)}, 3)}));
    const struct {
        int set_number;
        int exists;
    } cases[] = {{0, 1}, {-1, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(glh_set_exists(path.c_str(), c.set_number), c.exists) << "set " << c.set_number;
        FileSets::expect_mutex_free();
    }
    // With a file that cannot be opened, the set does not exist and neither source adds any names.
    EXPECT_EQ(glh_set_exists(kMissingFile, 0), 0);
    std::vector<std::string> names;
    glh_set_names(kMissingFile, names, true);
    glh_set_names(kMissingFile, names, false);
    EXPECT_TRUE(names.empty());
}

// ---------------------------------------------------------------- files of a set

TEST_F(FileSets, WithFileInformationFilesPairModuleNumbersAndLanguageCodesByPosition) {
    // The two lists name the files in different orders: pairing is by
    // position, not by name.
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information(std::vector<std::string>{"set1"},
                                             {{"src/a.c", "5"}, {"b.cpp", "7"}, {"c.c", "-2"}},
                                             std::vector<std::pair<std::string, std::string>>{
                                                 {"b.cpp", "6"}, {"src/a.c", "2"}, {"c.c", "16"}})}),
         repository("glc", {set_files_library("set1", {{"other.c", 99, 2}})})}));
    // When reading from FileInformation the set name plays no part. A real name, an unknown name
    // and a null name all give the same three files, and GLC's set1 (other.c) is never read.
    for (const char* set_name : {"set1", "no such set", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(set_name ? set_name : "(no set name)");
        std::vector<file_node> files = {{1, 1, "kept"}};
        // The return value counts only the files appended, so "kept" is not included.
        EXPECT_EQ(glh_set_files(set_name, path.c_str(), files, true), 3);
        FileSets::expect_mutex_free();
        // Codes pair with module entries by position, not by key. src/a.c is first in the module
        // list and takes the first code, 6, even though that code is keyed b.cpp. The negative
        // module number -2 is kept as stored.
        expect_files(files, {{1, 1, "kept"}, {5, 6, "src/a.c"}, {7, 2, "b.cpp"}, {-2, 16, "c.c"}});
    }
}

// The set library stores codes 0 and -3 for some files, so those files need a code from
// FileInformation.
TEST_F(FileSets, FromTheSetLibraryMissingLanguageCodesAreLookedUpByFileName) {
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information(std::vector<std::string>{"set1"},
                                             {{"SRC/A.C", "1"}, {"b.c", "2"}, {"d.c", "4"}},
                                             std::vector<std::pair<std::string, std::string>>{
                                                 {"SRC/A.C", "2"}, {"b.c", "13"}, {"d.c", "16"}})}),
         repository("glc", {set_files_library("set1", {{"src/a.c", 1, 0},
                                                       {"b.c", 2, 6},
                                                       {"c.c", 3, 0},
                                                       {"d.c", 4, -3}})})}));
    std::vector<file_node> files = {{9, 9, "kept"}};
    EXPECT_EQ(glh_set_files("set1", path.c_str(), files, false), 4);
    // Module numbers come from the set library. A stored code of 0 or below is replaced by a name
    // lookup that ignores case: src/a.c matches SRC/A.C and gets 2, and d.c gets 16 instead of -3.
    // b.c keeps its own 6, and c.c is unlisted so it stays 0.
    expect_files(files, {{9, 9, "kept"}, {1, 2, "src/a.c"}, {2, 6, "b.c"}, {3, 0, "c.c"}, {4, 16, "d.c"}});

    // Case matters for the set name, and a set without files gives none.
    std::vector<file_node> none;
    // Set library names are matched with case, so SET1 finds nothing, and so does a null set name.
    EXPECT_EQ(glh_set_files("SET1", path.c_str(), none, false), 0);
    EXPECT_EQ(glh_set_files(nullptr, path.c_str(), none, false), 0);
    // A missing file gives 0 files from either source and leaves the vector untouched.
    EXPECT_EQ(glh_set_files("set1", kMissingFile, none, false), 0);
    EXPECT_EQ(glh_set_files("set1", kMissingFile, none, true), 0);
    EXPECT_TRUE(none.empty());

    EXPECT_EQ(glh_file_language_code(path.c_str(), "src/a.c"), 2);
    // The lookup ignores case, so B.C finds b.c's code, 13.
    EXPECT_EQ(glh_file_language_code(path.c_str(), "B.C"), 13);
    // An unlisted file gives 0. The next call shows that the same result also carries not_found
    // and a reason naming the missing file and the list.
    EXPECT_EQ(glh_file_language_code(path.c_str(), "c.c"), 0);
    expect_failed(glh_file_language_code(path.c_str(), "c.c"), Status::not_found,
                  "file c.c is not listed in FilesInSetWithLangCode");
    EXPECT_EQ(glh_file_language_code(kMissingFile, "b.c"), 0);
}

// With no GLT repository there is no lookup, so the codes stay exactly as stored in the set
// library, including 0.
TEST_F(FileSets, SetLibraryFilesWithoutAnyFileInformationGetCodeZero) {
    const std::string path = write_glh_fixture(glh_description(
        {repository("glc", {set_files_library("set1", {{"a.c", 1, 0}, {"b.c", 2, 2}}),
                            // A key selecting two entries gives two files.
                            {{"name", "set2"},
                             {"entries",
                              {text_entry({{"1", 7}, {"2", 6}}, "x.cpp"), text_entry({{"1", 8}, {"2", 2}}, "y.c")}},
                             {"indexes", {{"Files", {{{"key", "both"}, {"entries", {1, 0}}}}}}}}})}));
    std::vector<file_node> files;
    EXPECT_EQ(glh_set_files("set1", path.c_str(), files, false), 2);
    expect_files(files, {{1, 0, "a.c"}, {2, 2, "b.c"}});
    files.clear();
    EXPECT_EQ(glh_set_files("set2", path.c_str(), files, false), 2);
    // Files follow the order in the key's entry list, not the order in the library, so y.c comes
    // first.
    expect_files(files, {{8, 2, "y.c"}, {7, 6, "x.cpp"}});
}

// glh_set_language_codes keeps each distinct code from 0 to 16, from highest to lowest, dropping
// repeats. 17, -1 and 100 are skipped. The found codes come before the 99 already in the list.
TEST_F(FileSets, LanguageCodesArePresentCodesInDecreasingOrder) {
    const struct {
        const char* name;
        std::vector<std::string> codes;  // in file order
        std::vector<int> listed;         // after the code 99 already in the list
    } cases[] = {
        {"mixed order with repeats", {"2", "16", "6", "2", "0", "13"}, {16, 13, 6, 2, 0}},
        {"out of range codes add nothing", {"17", "-1", "6", "100"}, {6}},
        {"only out of range codes", {"17", "-1"}, {}},
        {"no files", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> modules, languages;
        // Each file gets module number i+1 and its case's code. In the first case f1.c carries 16
        // and f5.c carries 13, which gives 16, 13, 6, 2, 0 and then 99.
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            const std::string file = "f" + std::to_string(i) + ".c";
            modules.push_back({file, std::to_string(i + 1)});
            languages.push_back({file, c.codes[i]});
        }
        const std::string path = write_glh_fixture(
            glh_description({repository("glt", {file_information(std::nullopt, modules, languages)})}));
        std::vector<int> codes = {99};
        glh_set_language_codes(codes, path.c_str());
        FileSets::expect_mutex_free();
        std::vector<int> expected = c.listed;
        expected.push_back(99);
        EXPECT_EQ(codes, expected);
    }
    std::vector<int> codes;
    glh_set_language_codes(codes, kMissingFile);
    EXPECT_TRUE(codes.empty());
}

// Shows that the lists are returned separately: the language list holds only a.c's "2", and the
// module list holds both keys.
TEST_F(FileSets, FileInformationListsAreReadOnRequest) {
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information(std::nullopt, {{"a.c", "1"}, {"b.c", "2"}},
                                             std::vector<std::pair<std::string, std::string>>{{"a.c", "2"}})})}));
    std::unique_ptr<glh_key_value_list> languages, modules;
    EXPECT_EQ(glh_file_information_lists(path.c_str(), &languages, &modules), 1);
    ASSERT_TRUE(languages);
    ASSERT_TRUE(modules);
    EXPECT_EQ(languages->values, (std::vector<std::optional<std::string>>{"2"}));
    EXPECT_EQ(modules->keys, (std::vector<std::optional<std::string>>{"a.c", "b.c"}));
    // Null output pointers are allowed, and the call still reports success, so each list is filled
    // only when asked for.
    EXPECT_EQ(glh_file_information_lists(path.c_str(), nullptr, nullptr), 1);
    // A missing file gives 0.
    EXPECT_EQ(glh_file_information_lists(kMissingFile, &languages, &modules), 0);
}

// ---------------------------------------------------------------- the library of one file

namespace {

// Four GLQ libraries. The cases expect the one written as a/b.c to be found under the name a\\b.c.
// $lib tests how a name starting with $ is treated.
json results_libraries() {
    return repository("glq", {library_with_entries("a/b.c", {text_entry(json::object(), "file b")}),
                              library_with_entries("pref", {text_entry(json::object(), "preferred")}),
                              library_with_entries("$lib", {text_entry(json::object(), "dollar")}),
                              library_with_entries("x.c", {text_entry(json::object(), "file x")})});
}

// A GLT repository listing count files, each with code 2; this is what gives glh_set_file_count a
// value.
json files_in_set(std::size_t count) {
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < count; ++i) files.push_back({"f" + std::to_string(i) + ".c", "2"});
    return repository("glt", {file_information(std::nullopt, files, files)});
}

}  // namespace

// With one file in the set, or no GLT count, the preferred name is ignored. Lookup is by path,
// ignoring case and the slash direction. With two or more files, the preferred name is tried
// first, also ignoring case, unless it starts with $. After that the path is used.
TEST_F(FileSets, FileLibraryIsFoundByPreferredNameInLargerSetsThenByPath) {
    const struct {
        const char* name;
        std::size_t files_in_set;
        const char* path;
        const char* preferred;
        const char* library;  // stored name found, or null
    } cases[] = {
        {"one file: by path with slashes", 1, "a/b.c", "pref", "a\\b.c"},
        {"one file: by path with backslashes", 1, "A\\B.C", "pref", "a\\b.c"},
        {"one file: preferred name not used", 1, "nothing.c", "pref", nullptr},
        {"two files: preferred name first", 2, "a/b.c", "PREF", "pref"},
        {"two files: preferred name missing, by path", 2, "x.c", "absent", "x.c"},
        {"two files: no preferred name, by path", 2, "x.c", nullptr, "x.c"},
        {"two files: a $ name is not preferred", 2, "nothing.c", "$lib", nullptr},
        {"two files: a $ name is found by path", 2, "$LIB", "$lib", "$lib"},
        {"one file: a $ name is found by path", 1, "$lib", nullptr, "$lib"},
        {"no count: by path", 0, "a/b.c", "pref", "a\\b.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<json> repositories = {results_libraries()};
        // A count of 0 means no GLT repository is written, which glh_set_file_count reports as -1.
        if (c.files_in_set > 0) repositories.push_back(files_in_set(c.files_in_set));
        const std::string path = write_glh_fixture(glh_description(repositories));
        {
            glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
            ASSERT_TRUE(file);
            EXPECT_EQ(glh_set_file_count(file.get()), c.files_in_set > 0 ? static_cast<long long>(c.files_in_set) : -1);
            glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
            ASSERT_TRUE(repository);
            glh_library_ptr library = glh_find_file_library(*file, *repository, c.path, c.preferred);
            if (c.library == nullptr) {
                EXPECT_FALSE(library);
            } else {
                ASSERT_TRUE(library);
                EXPECT_EQ(library->name, c.library);
            }
        }
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
    // A null file handle gives 0, not -1.
    EXPECT_EQ(glh_set_file_count(nullptr), 0);
}

// With no libraries, nothing is found, even when the path and the preferred name agree.
TEST_F(FileSets, FileLibraryIsNoneInAnEmptyRepository) {
    const std::string path = write_glh_fixture(glh_description({repository("glq", {}), files_in_set(1)}));
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);
    glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
    ASSERT_TRUE(repository);
    EXPECT_FALSE(glh_find_file_library(*file, *repository, "a.c", "a.c"));
}

// ---------------------------------------------------------------- include entries

TEST_F(FileSets, IncludeEntriesAreTheEntriesOfKindThirteen) {
    // Field 1 becomes the module number and field 5 the include index. kFieldKind holds the kind
    // tested against 13.
    auto make = [](std::int32_t a, std::int32_t kind, std::int32_t b, std::optional<std::string> value) {
        glh_entry e;
        e.fields[1] = a;
        e.fields[kFieldKind] = kind;
        e.fields[5] = b;
        e.value = std::move(value);
        return e;
    };
    // There are two lists, and the first has an empty slot. Empty slots and kinds 10 and 12 are
    // skipped. An entry of kind 13 with no value is still kept, with no file name. Output follows
    // list order, then slot order, appended after "kept".
    glh_index_lists lists;
    lists.lists.resize(2);
    lists.lists[0].slots = {make(1, 13, 0, "inc/a.h"), std::nullopt, make(1, 10, 4, "not an include"),
                            make(2, 13, 3, std::nullopt)};
    lists.lists[1].slots = {make(3, 13, 7, "b.h"), make(3, 12, 8, "c.h")};
    std::vector<include_node> nodes = {{9, 9, "kept"}};
    glh_include_entries(lists, nodes);
    ASSERT_EQ(nodes.size(), 4u);
    const struct {
        std::int32_t a, b;
        std::optional<std::string> name;
    } expected[] = {{9, 9, "kept"}, {1, 0, "inc/a.h"}, {2, 3, std::nullopt}, {3, 7, "b.h"}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].module_number, expected[i].a) << i;
        EXPECT_EQ(nodes[i].include_index, expected[i].b) << i;
        EXPECT_EQ(nodes[i].file_name, expected[i].name) << i;
    }
}

// Reads a real results library's includes index, so the includes written for main.c come back with
// indexes 1 and 2 in order.
TEST_F(FileSets, IncludeEntriesOfAResultsLibrary) {
    const std::string path = write_glh_fixture(glh_description(
        {repository("glq", {results_library("main.c", {{"f", 1, 1, {}}}, {{1, 1, "a.h"}, {1, 2, "sub/b.h"}})})}));
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);
    glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
    ASSERT_TRUE(repository);
    glh_library_ptr library = glh_open_library("main.c", repository.get());
    ASSERT_TRUE(library);
    auto includes = glh_read_index(*library, kIndexIncludes, kListKindIncludes);
    ASSERT_TRUE(includes);
    std::vector<include_node> nodes;
    glh_include_entries(*includes, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].include_index, 1);
    EXPECT_EQ(nodes[0].file_name, "a.h");
    EXPECT_EQ(nodes[1].include_index, 2);
    EXPECT_EQ(nodes[1].file_name, "sub/b.h");
}

// ---------------------------------------------------------------- record collections

namespace {

std::vector<std::string> values_of(const std::vector<glh_entry>& records) {
    std::vector<std::string> values;
    for (const auto& r : records) values.push_back(r.value.value_or("<none>") + "/" + std::to_string(r.kind()));
    return values;
}

// Two entries whose field 3 is 1 and 5. values_of shows these as kinds, for example "glm m1 2/5".
json unit_library(const std::string& name, const std::string& tag) {
    return library_with_entries(name, {text_entry({{"3", 1}}, tag + " " + name + " 1"),
                                       text_entry({{"3", 5}}, tag + " " + name + " 2")});
}

}  // namespace

// glh_collect_unit_records returns 1 when GLM has libraries, and then reads only GLM. It reads GLM
// libraries in name order: m1 before m2, although m2 is written first. A named library that is
// missing from GLM gives nothing, with no fallback. An empty or absent GLM falls back to GLN and
// returns 0.
TEST_F(FileSets, UnitRecordsComeFromGlmUnlessItIsMissingOrEmpty) {
    const json glm = repository("glm", {unit_library("m2", "glm"), unit_library("m1", "glm")});
    const json gln = repository("gln", {unit_library("n1", "gln")});
    const struct {
        const char* name;
        std::vector<json> repositories;
        const char* library;
        int from_glm;
        std::vector<std::string> values;
    } cases[] = {
        {"GLM, every library in name order",
         {glm, gln},
         nullptr,
         1,
         {"glm m1 1/1", "glm m1 2/5", "glm m2 1/1", "glm m2 2/5"}},
        {"GLM, one library", {glm, gln}, "m2", 1, {"glm m2 1/1", "glm m2 2/5"}},
        {"GLM, missing library", {glm, gln}, "n1", 1, {}},
        {"empty GLM", {repository("glm", {}), gln}, nullptr, 0, {"gln n1 1/1", "gln n1 2/5"}},
        {"no GLM", {gln}, nullptr, 0, {"gln n1 1/1", "gln n1 2/5"}},
        {"neither", {repository("glq", {})}, nullptr, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_glh_fixture(glh_description(c.repositories));
        std::vector<glh_entry> records;
        EXPECT_EQ(glh_collect_unit_records(path.c_str(), c.library, records), c.from_glm);
        FileSets::expect_mutex_free();
        EXPECT_EQ(values_of(records), c.values);
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
    std::vector<glh_entry> records;
    EXPECT_EQ(glh_collect_unit_records(kMissingFile, nullptr, records), 0);
    EXPECT_TRUE(records.empty());
}

// Only GLC is read; GLM's m1 adds nothing. Only kinds 1, 30 and 60 are kept. Libraries are read in
// name order: setA gives A1, A30, A60, then setB gives B60, B1. The whole list is reversed to B1,
// B60, A60, A30, A1.
TEST_F(FileSets, SetRecordsAreTheScopeKindsInReverseReadingOrder) {
    const std::string path = write_glh_fixture(glh_description(
        {repository("glc", {library_with_entries("setB", {text_entry({{"3", 60}}, "B60"), text_entry({{"3", 2}}, "B2"),
                                                          text_entry({{"3", 1}}, "B1")}),
                            library_with_entries("setA", {text_entry({{"3", 1}}, "A1"), text_entry({{"3", 30}}, "A30"),
                                                          text_entry({{"3", 11}}, "A11"),
                                                          text_entry({{"3", 60}}, "A60"),
                                                          text_entry({{"3", 31}}, "A31")})}),
         repository("glm", {unit_library("m1", "glm")})}));
    std::vector<glh_entry> records;
    glh_collect_set_records(path.c_str(), records);
    FileSets::expect_mutex_free();
    EXPECT_EQ(values_of(records), (std::vector<std::string>{"B1/1", "B60/60", "A60/60", "A30/30", "A1/1"}));

    std::vector<glh_entry> none;
    // A missing file adds no records.
    glh_collect_set_records(kMissingFile, none);
    EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------- why a query found nothing

TEST_F(FileSets, QueriesThatFindNothingKeepTheirResultAndSayWhy) {
    // Each case fails in its own way: GLT has no SetName or language list, GLN's n2 has a null
    // header, and GLQ has only x.c.
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information(std::nullopt, {{"a.c", "1"}}, std::nullopt)}),
         repository("glc", {set_files_library("set1", {{"a.c", 1, 2}})}),
         repository("gln", {unit_library("n1", "gln"), {{"name", "n2"}, {"header", nullptr}}}),
         repository("glq", {library_with_entries("x.c", {text_entry(json::object(), "x")})})}));
    glh_file_ptr open_file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(open_file);
    glh_repository_ptr results = glh_find_repository("glq", 0, open_file.get());
    ASSERT_TRUE(results);
    std::vector<std::string> names;
    std::vector<file_node> files;
    std::vector<int> codes;
    std::vector<glh_entry> records;
    // Every query's result as a count: its value (for a handle, whether
    // there is one) and its status.
    auto counted = [](const auto& result) {
        long long value = 0;
        // Decided at compile time because some results hold an integer and others a handle, which
        // becomes 1 or 0.
        if constexpr (std::is_integral_v<std::decay_t<decltype(result.value())>>) {
            value = result.value();
        } else {
            value = result.value() ? 1 : 0;
        }
        // A failed result keeps its value along with the error, so each case can check the value
        // reported alongside the failure, such as -1 from glh_set_file_count.
        return result.ok() ? Result<long long>(value) : Result<long long>(result.error(), value);
    };
    const struct {
        const char* name;
        std::function<Result<long long>()> query;
        long long value;
        Status status;
        std::string reason;
    } cases[] = {
        {"set exists, file missing", [&] { return counted(glh_set_exists(kMissingFile, 0)); }, 0, Status::not_found,
         std::string("cannot open file ") + kMissingFile},
        {"set exists, no SetName key", [&] { return counted(glh_set_exists(path.c_str(), 0)); }, 0,
         Status::not_found, "index Dictionary of library FileInformation has no key SetName"},
        {"set exists, numbered GLT repository missing", [&] { return counted(glh_set_exists(path.c_str(), 2)); }, 0,
         Status::not_found, "file " + path + " has no GLT_Repository_2"},
        {"files of a set named in other case",
         [&] { return counted(glh_set_files("SET1", path.c_str(), files, false)); }, 0, Status::not_found,
         "GLC_Repository has no library SET1"},
        {"language code without language codes",
         [&] { return counted(glh_file_language_code(path.c_str(), "a.c")); }, 0, Status::not_found,
         "index Dictionary of library FileInformation has no key FilesInSetWithLangCode"},
        {"set file count without language codes", [&] { return counted(glh_set_file_count(open_file.get())); }, -1,
         Status::not_found,
         "GLT_Repository/FileInformation/Index/Dictionary/By_Name has no key FilesInSetWithLangCode"},
        {"library of a file not there",
         [&] { return counted(glh_find_file_library(*open_file, *results, "y.c", nullptr)); }, 0, Status::not_found,
         "GLQ_Repository has no library for the file y.c"},
        {"unit records with a library that cannot be opened",
         [&] { return counted(glh_collect_unit_records(path.c_str(), nullptr, records)); }, 0, Status::damaged,
         "library n2: Library_Header missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<long long> result = c.query();
        EXPECT_EQ(result.value(), c.value);
        // Only the case whose reason starts with "cannot open file" passes true as the last
        // argument; rfind at position 0 tests for that prefix.
        expect_failed(result, c.status, c.reason, c.reason.rfind("cannot open file", 0) == 0);
        FileSets::expect_mutex_free();
    }
    // What could be read was read all the same.
    EXPECT_EQ(values_of(records), (std::vector<std::string>{"gln n1 1/1", "gln n1 2/5"}));
}

// ---------------------------------------------------------------- the reader mutex

TEST_F(FileSets, QueriesThatOpenAFileByPathWaitForTheReaderMutex) {
    // FileSpec gives name, module number and code, as the expectations in the earlier set-library
    // test show.
    const std::vector<FileSpec> files = {{"a.c", 1, 0}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("set1", files)}),
         repository("glc", {set_files_library("set1", files)}), repository("gln", {unit_library("n1", "gln")})}));
    const char* glh = path.c_str();
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"glh_set_names from file information", [&] { std::vector<std::string> n; glh_set_names(glh, n, true); }},
        {"glh_set_names from libraries", [&] { std::vector<std::string> n; glh_set_names(glh, n, false); }},
        {"glh_set_exists", [&] { glh_set_exists(glh, 0); }},
        {"glh_set_files from file information",
         [&] { std::vector<file_node> f; glh_set_files("set1", glh, f, true); }},
        {"glh_set_files from the set library", [&] { std::vector<file_node> f; glh_set_files("set1", glh, f, false); }},
        {"glh_file_language_code", [&] { glh_file_language_code(glh, "a.c"); }},
        {"glh_set_language_codes", [&] { std::vector<int> c; glh_set_language_codes(c, glh); }},
        {"glh_collect_unit_records", [&] { std::vector<glh_entry> r; glh_collect_unit_records(glh, nullptr, r); }},
        {"glh_collect_set_records", [&] { std::vector<glh_entry> r; glh_collect_set_records(glh, r); }},
        {"missing file", [&] { glh_set_exists(kMissingFile, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader_mutex().lock();
        // The query runs on a separate thread, so the mutex held by this thread is really
        // contended.
        auto done = std::async(std::launch::async, c.call);
        // If the call finishes within 100 ms, the query did not wait for the mutex.
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "finished while another thread held the reader mutex";
        // After the unlock, the query can take the mutex and finish; get then waits for it.
        reader_mutex().unlock();
        done.get();
        FileSets::expect_mutex_free();
    }
}

// Queries on handles that are already open do not take the reader mutex: the caller is expected to
// hold it. glh_open_file is also called here with the mutex held by another thread.
TEST_F(FileSets, QueriesOnOpenHandlesLeaveTheReaderMutexToTheirCaller) {
    const std::vector<FileSpec> files = {{"a.c", 1, 2}, {"b.c", 2, 2}};
    const std::string path = write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("set1", files)}),
         repository("glq", {results_library("a.c", {}, {{1, 1, "a.h"}})})}));
    // The caller holds the mutex while it works on the handles.
    reader_mutex().lock();
    auto done = std::async(std::launch::async, [&] {
        glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
        // An ASSERT inside the lambda returns only from the lambda; the failure is still recorded
        // for the test.
        ASSERT_TRUE(file);
        EXPECT_EQ(glh_set_file_count(file.get()), 2);
        glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
        ASSERT_TRUE(repository);
        glh_library_ptr library = glh_find_file_library(*file, *repository, "a.c", "a.c");
        ASSERT_TRUE(library);
        auto includes = glh_read_index(*library, kIndexIncludes, kListKindIncludes);
        ASSERT_TRUE(includes);
        std::vector<include_node> nodes;
        glh_include_entries(*includes, nodes);
        EXPECT_EQ(nodes.size(), 1u);
    });
    // Ten seconds is far more than these reads need, so a timeout means the worker was blocked on
    // the mutex.
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "waited for the reader mutex";
    // Unlocks before get, so a worker stuck on the mutex can still finish instead of deadlocking
    // the test.
    reader_mutex().unlock();
    done.get();
}
