// The repository library: repository tags, opening files and checking their
// header, repositories and libraries by name, headers written back on close,
// reading records, indexes and dictionary keys, and decoding records into
// entries.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glh/glh_entries.h"
#include "hdf/hdf_access.h"
#include "glh/header_attributes.h"
#include "glh/index_pass.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"

using namespace glh;
using namespace glh::test;
using nlohmann::json;

namespace {

// Every test leaves no HDF5 object open behind it.
class Repository : public ::testing::Test {
protected:
    // Each test checks after itself that no HDF5 object stays open; gtest runs TearDown even after
    // an ASSERT has ended the test body.
    void TearDown() override { EXPECT_EQ(open_hdf5_objects(), 0); }
};

// A file with one of its repositories and one library of that repository open.
// Members close in reverse order: library, repository, file.
struct Opened {
    // Declared first so that it is destroyed last, since members are destroyed in reverse order of
    // declaration.
    glh_file_ptr file;
    glh_repository_ptr repository;
    glh_library_ptr library;
};

// Stops at the first step that fails and leaves the later members empty; a null library name opens
// only the file and repository, and set_number picks a numbered repository.
Opened open_library(const std::string& path, const char* tag, const char* library_name,
                    const char* mode = "READ_ONLY", int set_number = 0) {
    Opened opened;
    opened.file = glh_open_file(path.c_str(), mode);
    if (!opened.file) return opened;
    opened.repository = glh_find_repository(tag, set_number, opened.file.get());
    if (opened.repository && library_name != nullptr) {
        opened.library = glh_open_library(library_name, opened.repository.get());
    }
    return opened;
}

// An integer attribute of the object at `object_path`, exactly as stored
// (none when it is missing); read from the file opened read-only.
std::optional<std::vector<int>> stored_header(const std::string& path, const char* object_path,
                                              const char* attribute) {
    // A fresh read-only open; the tests call this after their own handles are closed, so it shows
    // what closing wrote back.
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    if (!file) return std::nullopt;
    GroupId object(HDFGopen(file->file_id(), object_path, GLH_HERE));
    if (!object) return std::nullopt;
    // An empty optional comes back when the file, the group or the attribute cannot be opened or
    // read.
    auto header = read_int_attribute(object.get(), attribute, 0);
    if (!header) return std::nullopt;
    return header.value();
}

json text_entry(const std::string& value) { return {{"value", value}}; }

// One repository with the given tag, holding just the one library.
json one_library_file(const std::string& tag, const json& library) {
    return {{"repositories", json::array({{{"tag", tag}, {"libraries", json::array({library})}}})}};
}

// An empty slot shows as the text "<empty>", so it is told apart from an entry that has no value
// (an empty optional).
std::vector<std::optional<std::string>> values_of(const glh_entry_list& list) {
    std::vector<std::optional<std::string>> values;
    for (const auto& slot : list.slots) values.push_back(slot ? slot->value : std::optional<std::string>("<empty>"));
    return values;
}

using Texts = std::vector<std::optional<std::string>>;

}  // namespace

// ---------------------------------------------------------------- tags

TEST(RepositoryTag, OnlyTheFirstThreeCharactersCountInAnyCase) {
    // The first three characters pick the type regardless of case; longer tags are cut to three,
    // shorter ones and unknown triples give -1, and "GLK" counts as GLC.
    const struct {
        const char* tag;
        int type;
    } cases[] = {{"gLt", kRepoGLT}, {"GLTxyz", kRepoGLT}, {"glt", kRepoGLT},  {"GLK", kRepoGLC},
                 {"glkq", kRepoGLC}, {"Glc", kRepoGLC},   {"doc", kRepoDOC},  {"DYN", kRepoDYN},
                 {"glq", kRepoGLQ},  {"GLS", kRepoGLS},   {"GL", -1},         {"", -1},
                 {"G", -1},          {"XGLT", -1},        {"GLZ", -1},        {"GLE", -1}};
    for (const auto& c : cases) {
        // "XGLT" gives -1, so matching starts at the first character.
        EXPECT_EQ(glh_repository_type(c.tag), c.type) << "tag \"" << c.tag << "\"";
    }
}

// Tags resolve to group names; "glq" is a known tag, yet this file has no GLQ group, so the lookup
// gives nothing.
TEST_F(Repository, TagsFindTheRepositoryGroupTheyName) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glc"}, {"libraries", {{{"name", "set1"}, {"entries", {text_entry("c")}}}}}},
           {{"tag", "glt"}, {"libraries", {{{"name", "info"}, {"entries", {text_entry("t")}}}}}}}}});
    const struct {
        const char* tag;
        const char* group;  // null: no repository
    } cases[] = {{"GLK", "GLC_Repository"}, {"glc", "GLC_Repository"},   {"gLt", "GLT_Repository"},
                 {"GLTxyz", "GLT_Repository"}, {"GL", nullptr}, {"", nullptr}, {"glq", nullptr}};
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);
    for (const auto& c : cases) {
        glh_repository_ptr repository = glh_find_repository(c.tag, 0, file.get());
        if (c.group == nullptr) {
            EXPECT_FALSE(repository) << "tag \"" << c.tag << "\"";
            continue;
        }
        ASSERT_TRUE(repository) << "tag \"" << c.tag << "\"";
        EXPECT_EQ(repository->group_name, c.group);
        // The group name follows the same rule: "GLC_Repository" begins with GLC.
        EXPECT_EQ(repository->type, glh_repository_type(c.group));
    }
    // Closing gives 0 and empties the pointer.
    EXPECT_EQ(glh_close_file(file), 0);
    EXPECT_FALSE(file);
}

TEST_F(Repository, NumberedRepositoriesAppendTheSetNumber) {
    // A FileInformation library whose Dictionary key SetName names entry 0, so each repository is
    // told apart by the text of that entry.
    auto info = [](const std::string& set_name) {
        return json{{"name", "FileInformation"},
                    {"entries", {text_entry(set_name)}},
                    {"indexes", {{"Dictionary", {{{"key", "SetName"}, {"entries", {0}}}}}}}};
    };
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glt"}, {"libraries", {info("plain")}}}, {{"tag", "glt"}, {"set", 2}, {"libraries", {info("two")}}}}}});
    const struct {
        int set_number;
        const char* group;  // null: no repository
        const char* set_name;
    } cases[] = {{0, "GLT_Repository", "plain"},
                 {-3, "GLT_Repository", "plain"},
                 {2, "GLT_Repository_2", "two"},
                 {1, nullptr, nullptr},
                 {3, nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE("set number " + std::to_string(c.set_number));
        Opened opened = open_library(path, "glt", "FileInformation", "READ_ONLY", c.set_number);
        ASSERT_TRUE(opened.file);
        if (c.group == nullptr) {
            EXPECT_FALSE(opened.repository);
            continue;
        }
        ASSERT_TRUE(opened.repository);
        EXPECT_EQ(opened.repository->group_name, c.group);
        ASSERT_TRUE(opened.library);
        // The set name read through the library proves which group was opened.
        auto set_name = glh_dictionary_lookup("SetName", *opened.library);
        ASSERT_TRUE(set_name);
        EXPECT_EQ(set_name->values, (Texts{c.set_name}));
    }
}

// ---------------------------------------------------------------- files

TEST_F(Repository, FileHeaderNeedsFourteenIntegersAndThousandAndOneBytesPerRecord) {
    // Element 1 must be 14 and element 2 must be 1001; element 0 may hold anything and becomes
    // header_value, and elements after the third are not checked.
    const struct {
        const char* name;
        json header;  // null: no File_Header at all
        bool opens;
        const char* message;  // the one message left, or none
    } cases[] = {
        {"usual", {0, 14, 1001}, true, nullptr},
        {"any value in element 0", {-123456, 14, 1001}, true, nullptr},
        {"largest value in element 0", {2147483647, 14, 1001}, true, nullptr},
        {"ten elements", {5, 14, 1001, 9, 9, 9, 9, 9, 9, 9}, true, nullptr},
        {"text of 1000 bytes", {7, 14, 1000}, false, "Invalid GLB Record size in file header"},
        {"13 integers", {7, 13, 1001}, false, "Invalid GLB Record size in file header"},
        {"elements swapped", {0, 1001, 14}, false, "Invalid GLB Record size in file header"},
        {"no header", nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_glh_fixture({{"file_header", c.header}});
        // The error list keeps growing from case to case, so only the messages this open adds are
        // compared.
        const std::size_t messages_before = glh_error_list().size();
        glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
        const std::vector<std::string> messages(glh_error_list().begin() + static_cast<long>(messages_before),
                                                glh_error_list().end());
        EXPECT_EQ(static_cast<bool>(file), c.opens);
        if (file) {
            // Element 0 of the header is kept as header_value.
            EXPECT_EQ(file->header_value, c.header[0].get<int>());
            EXPECT_EQ(file->path, path);
        }
        if (c.message != nullptr) {
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(messages.empty());
        }
        // Called whether or not the file opened; afterwards nothing may stay open.
        glh_close_file(file);
        EXPECT_EQ(open_hdf5_objects(), 0);
        EXPECT_EQ(hdf::open_file_count(), 0);

        // Opened for writing the header is checked the same way; closing the
        // refused file restarts HDF5, which then goes on working.
        file = glh_open_file(path.c_str(), "READ_WRITE");
        EXPECT_EQ(static_cast<bool>(file), c.opens);
        glh_close_file(file);
        EXPECT_EQ(hdf::open_file_count(), 0);
        EXPECT_EQ(open_hdf5_objects(), 0);
        // After the refused write open, a plain read open must give the same answer as before.
        glh_file_ptr again = glh_open_file(path.c_str(), "READ_ONLY");
        EXPECT_EQ(static_cast<bool>(again), c.opens);
    }
}

// Only the exact string "READ_WRITE" makes the file writable; other case, a trailing space, an
// empty or a null mode all open it read-only, and every one of them opens.
TEST_F(Repository, OnlyTheExactModeReadWriteOpensForWriting) {
    const std::string path = write_glh_fixture(one_library_file("glq", {{"name", "lib"}, {"entries", {text_entry("x")}}}));
    const struct {
        const char* mode;
        bool writable;
    } cases[] = {{"READ_WRITE", true},   {"read_write", false}, {"Read_Write", false}, {"READ_WRITE ", false},
                 {"READ_ONLY", false},   {"", false},           {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "(no mode)");
        glh_file_ptr file = glh_open_file(path.c_str(), c.mode);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->write_flag, c.writable ? 1 : 0);
        // HDF5's own view of the file, whatever the flag says.
        EXPECT_EQ(HDFintentReadOnly(file->file_id(), -1, GLH_HERE), !c.writable);
        // The hdf layer's set of files open for writing holds the file only when it is writable.
        EXPECT_EQ(hdf::in_write_set(file->file_id()), c.writable);
        glh_close_file(file);
    }
}

// ---------------------------------------------------------------- repository and library headers

TEST_F(Repository, RepositoryWithoutHeaderOpensAndGetsNoHeaderWhenClosed) {
    // The repository has a library but no header attribute.
    const std::string path = write_glh_fixture(
        {{"repositories", {{{"tag", "glq"}, {"header", nullptr}, {"libraries", {{{"name", "lib"}, {"entries", {text_entry("x")}}}}}}}}});
    for (const char* mode : {"READ_ONLY", "READ_WRITE"}) {
        SCOPED_TRACE(mode);
        glh_file_ptr file = glh_open_file(path.c_str(), mode);
        ASSERT_TRUE(file);
        glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
        ASSERT_TRUE(repository);
        // A missing header reads as 0.
        EXPECT_EQ(repository->header_value, 0);
        // Closing gives a non-negative value and empties the pointer.
        EXPECT_GE(glh_close_repository(repository), 0);
        EXPECT_FALSE(repository);
        glh_close_file(file);
        EXPECT_EQ(open_hdf5_objects(), 0);
        // Even after a write open, closing added no header.
        EXPECT_FALSE(stored_header(path, "GLQ_Repository", kRepositoryHeaderName));
    }
}

TEST_F(Repository, HeadersAreWrittenBackOnlyWhenTheFileIsOpenForWriting) {
    // Elements 8 to 19 of the library header are nonzero so that the write-back can be seen
    // clearing them.
    const std::vector<int> repository_header = {42, 99, 5, 6, 7};
    const std::vector<int> library_header = {3, 11, 12, 13, 14, 15, 3, 17, 80, 81,
                                             82, 83, 84, 85, 86, 87, 88, 89, 90, 91};
    // After READ_ONLY or the wrongly cased mode both headers stay as written; with READ_WRITE the
    // repository keeps element 0, gets the repository type in element 1 and zeros after it, and
    // the library keeps its first eight elements and gets zeros in the twelve after.
    const struct {
        const char* mode;
        std::vector<int> repository_after;
        std::vector<int> library_after;
    } cases[] = {
        {"READ_ONLY", repository_header, library_header},
        {"read_write", repository_header, library_header},
        {"READ_WRITE", {42, kRepoGLQ, 0, 0, 0}, {3, 11, 12, 13, 14, 15, 3, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = write_glh_fixture(
            {{"repositories",
              {{{"tag", "glq"},
                {"header", repository_header},
                {"libraries",
                 {{{"name", "lib"}, {"header", library_header}, {"entries", {text_entry("a"), text_entry("b"), text_entry("c")}}}}}}}}});
        {
            Opened opened = open_library(path, "glq", "lib", c.mode);
            ASSERT_TRUE(opened.library);
            // Element 0 of the stored repository header.
            EXPECT_EQ(opened.repository->header_value, 42);
            // The library is closed before its repository and file, the same order Opened's
            // destruction follows; closing gives 0 and empties the pointer.
            EXPECT_EQ(glh_close_library(opened.library), 0);
            EXPECT_FALSE(opened.library);
            EXPECT_GE(glh_close_repository(opened.repository), 0);
            EXPECT_GE(glh_close_file(opened.file), 0);
        }
        EXPECT_EQ(open_hdf5_objects(), 0);
        // Read back only after every handle is closed.
        EXPECT_EQ(stored_header(path, "GLQ_Repository", kRepositoryHeaderName), c.repository_after);
        EXPECT_EQ(stored_header(path, "GLQ_Repository/lib", kLibraryHeaderName), c.library_after);
    }
}

// A library refused at open writes nothing back, even in a file open for writing.
TEST_F(Repository, LibraryThatFailsToOpenKeepsItsHeaderInAFileOpenForWriting) {
    // Elements 0 and 6 differ (2 and 1), so the open reads the records, and a failed read refuses
    // the library.
    const std::vector<int> header = {2, 11, 12, 13, 14, 15, 1, 17, 80, 81};
    const struct {
        const char* name;
        json library;
    } cases[] = {
        {"no record dataset", {{"no_dataset", true}}},
        {"counts differ, entry runs past the last record",
         {{"entries", {{{"value", "x"}, {"span", 3}}, text_entry("y")}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json library = c.library;
        library["name"] = "lib";
        library["header"] = header;
        const std::string path = write_glh_fixture(one_library_file("glq", library));
        {
            Opened opened = open_library(path, "glq", "lib", "READ_WRITE");
            ASSERT_TRUE(opened.repository);
            // The repository opened, the library did not.
            EXPECT_FALSE(opened.library);
        }
        EXPECT_EQ(open_hdf5_objects(), 0);
        // The header stays as written.
        EXPECT_EQ(stored_header(path, "GLQ_Repository/lib", kLibraryHeaderName), header);
    }
}

// Rule the cases show: when elements 0 and 6 of the header agree, the library opens without
// reading its records, so damage shows only at glh_read_records; when they differ, it opens only
// if its records read.
TEST_F(Repository, LibraryOpensOnlyWithItsHeaderAndReadableRecords) {
    // A head record claiming three records with one record after it.
    const json running_past_the_end = {{{"value", "x"}, {"span", 3}}, text_entry("y")};
    const struct {
        const char* name;
        json library;
        bool opens;
        std::optional<Texts> records;  // what glh_read_records gives once open
    } cases[] = {
        {"header counts agree", {{"entries", {text_entry("a"), text_entry("b")}}}, true, Texts{"a", "b"}},
        {"counts differ, records readable",
         {{"header", {2, 0, 0, 0, 0, 0, 5, 0}}, {"entries", {text_entry("a"), text_entry("b")}}},
         true,
         Texts{"a", "b"}},
        {"counts differ, no records", {{"header", {0, 0, 0, 0, 0, 0, 1, 0}}, {"entries", json::array()}}, false,
         std::nullopt},
        {"counts agree, no records", {{"entries", json::array()}}, true, std::nullopt},
        {"counts agree, entry runs past the last record",
         {{"header", {2, 0, 0, 0, 0, 0, 2, 0}}, {"entries", running_past_the_end}},
         true,
         std::nullopt},
        {"counts differ, entry runs past the last record",
         {{"header", {2, 0, 0, 0, 0, 0, 1, 0}}, {"entries", running_past_the_end}},
         false,
         std::nullopt},
        {"counts differ, an entry runs past the last record after the records in use",
         {{"header", {1, 0, 0, 0, 0, 0, 5, 0}},
          {"entries", {text_entry("a"), running_past_the_end[0], running_past_the_end[1]}}},
         true,
         Texts{"a", "<empty>"}},
        {"no Library_Header", {{"header", nullptr}, {"entries", {text_entry("a")}}}, false, std::nullopt},
        // Zero-filled past its one element: element 6 reads as 0.
        {"header of one element", {{"header", {1}}, {"entries", {text_entry("a")}}}, true, Texts{"a"}},
        {"no record dataset", {{"no_dataset", true}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json library = c.library;
        library["name"] = "lib";
        const std::string path = write_glh_fixture(one_library_file("glq", library));
        {
            // Opened read-only, so nothing is written back.
            Opened opened = open_library(path, "glq", "lib");
            ASSERT_TRUE(opened.repository);
            EXPECT_EQ(static_cast<bool>(opened.library), c.opens);
            if (opened.library) {
                auto records = glh_read_records(*opened.library);
                EXPECT_EQ(static_cast<bool>(records), c.records.has_value());
                if (records && c.records) {
                    // The whole read is a list of kind kListKindEverything named "Everything".
                    EXPECT_EQ(records->kind, kListKindEverything);
                    EXPECT_EQ(records->name, "Everything");
                    EXPECT_EQ(values_of(*records), *c.records);
                }
                // A second read gives the same as the first.
                auto again = glh_read_records(*opened.library);
                EXPECT_EQ(static_cast<bool>(again), c.records.has_value());
                if (again && c.records) {
                    EXPECT_EQ(values_of(*again), *c.records);
                }
            }
        }
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
}

TEST_F(Repository, RecordsAtAndPastTheCountInUseAreLeftEmpty) {
    // The count in use is clamped to the records written: 0 and -1 leave all three slots empty, 2
    // fills two, and 5, beyond the three records, fills all three; the number of slots stays
    // three.
    const struct {
        int in_use;
        Texts values;
    } cases[] = {{0, {"<empty>", "<empty>", "<empty>"}},
                 {-1, {"<empty>", "<empty>", "<empty>"}},
                 {2, {"a", "b", "<empty>"}},
                 {3, {"a", "b", "c"}},
                 {5, {"a", "b", "c"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("records in use " + std::to_string(c.in_use));
        const std::string path = write_glh_fixture(one_library_file(
            "glq", {{"name", "lib"},
                    {"header", {c.in_use, 0, 0, 0, 0, 0, c.in_use, 0}},
                    {"entries", {text_entry("a"), text_entry("b"), text_entry("c")}}}));
        Opened opened = open_library(path, "glq", "lib");
        ASSERT_TRUE(opened.library);
        auto records = glh_read_records(*opened.library);
        ASSERT_TRUE(records);
        EXPECT_EQ(values_of(*records), c.values);
    }
}

TEST_F(Repository, StoredRecordLayoutDoesNotMatterToTheReader) {
    // More records than one conversion buffer holds, selected out of order.
    json entries = json::array();
    // 2500 entries, each with field 1 set to its number, a key "k" plus its number and a
    // 40-character value.
    std::vector<int> backwards;
    const int count = 2500;
    for (int i = 0; i < count; ++i) {
        entries.push_back({{"fields", {{"1", i}}}, {"key", "k" + std::to_string(i)}, {"value", std::string(40, 'a' + i % 26)}});
        // Inserting at the front gives 2499, 2498, …, 0.
        backwards.insert(backwards.begin(), i);
    }
    for (const char* layout : {"native", "packed"}) {
        SCOPED_TRACE(layout);
        json library = {{"name", "lib"},
                        {"entries", entries},
                        {"indexes", {{"Functions", {{{"key", "backwards"}, {"entries", backwards}}}}}}};
        json description = one_library_file("glq", library);
        // The same entries are stored in each layout and must decode alike.
        description["record_layout"] = layout;
        const std::string path = write_glh_fixture(description);
        Opened opened = open_library(path, "glq", "lib");
        ASSERT_TRUE(opened.library);
        auto records = glh_read_records(*opened.library);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->length(), static_cast<std::size_t>(count));
        auto index = glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions);
        ASSERT_TRUE(index);
        ASSERT_EQ(index->count(), 1u);
        const glh_entry_list& selected = index->lists[0];
        ASSERT_EQ(selected.length(), static_cast<std::size_t>(count));
        // Slot i of the whole read must match slot count - 1 - i of the index list; entry 0, for
        // example, is the last of the index's 2500.
        for (int i = 0; i < count; ++i) {
            const auto& whole = records->slots[static_cast<std::size_t>(i)];
            const auto& picked = selected.slots[static_cast<std::size_t>(count - 1 - i)];
            ASSERT_TRUE(whole && picked) << "entry " << i;
            EXPECT_EQ(whole->fields[1], i);
            EXPECT_EQ(whole->key, "k" + std::to_string(i));
            EXPECT_EQ(whole->value, std::string(40, 'a' + i % 26));
            EXPECT_EQ(picked->fields, whole->fields);
            EXPECT_EQ(picked->key, whole->key);
            EXPECT_EQ(picked->value, whole->value);
        }
    }
}

// A DOC library whose header elements 0 and 6 differ, a DYN library without records but with
// workfile and coverage datasets, a bare DYN library, and a headerless one in repository set 2.
TEST_F(Repository, DocumentAndDynamicLibrariesNeedNoRecordDataset) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "doc"}, {"libraries", {{{"name", "manual"}, {"header", {5, 0, 0, 0, 0, 0, 1, 0}}, {"entries", {text_entry("page")}}}}}},
           {{"tag", "dyn"},
            {"libraries",
             {{{"name", "run"},
               {"no_dataset", true},
               {"header", {3, 0, 0, 0, 0, 0, 9, 0}},
               {"workfiles", {"branch", "scope", "other"}},
               {"coverage", {"ter1", "noret"}}},
              {{"name", "bare"}, {"no_dataset", true}}}}},
           {{"tag", "dyn"}, {"set", 2}, {"libraries", {{{"name", "headless"}, {"no_dataset", true}, {"header", nullptr}}}}}}}});
    {
        // The header counts differ, yet the records are not read at open.
        Opened doc = open_library(path, "DOC", "manual");
        ASSERT_TRUE(doc.library);
        auto records = glh_read_records(*doc.library);
        ASSERT_TRUE(records);
        EXPECT_EQ(values_of(*records), Texts{"page"});
    }
    {
        Opened dyn = open_library(path, "dyn", "run");
        ASSERT_TRUE(dyn.library);
        // A dynamic library opens without a record dataset, and reading records from it then
        // fails.
        EXPECT_FALSE(glh_read_records(*dyn.library));
        // Set because the library has workfile and coverage datasets named.
        EXPECT_TRUE(dyn.library->workfiles);
        EXPECT_TRUE(dyn.library->coverage);
        std::vector<bool> workfiles, coverage;
        // Each position's id is valid only where a dataset of that position's name exists; "other"
        // fills no position.
        for (const auto& id : dyn.library->workfile_datasets) workfiles.push_back(id.valid());
        for (const auto& id : dyn.library->coverage_datasets) coverage.push_back(id.valid());
        EXPECT_EQ(workfiles, (std::vector<bool>{true, false, true, false}));  // branch lcsaj scope executable
        // Eleven coverage positions; "ter1" fills the first and "noret" the last.
        EXPECT_EQ(coverage,
                  (std::vector<bool>{true, false, false, false, false, false, false, false, false, false, true}));

        glh_library_ptr bare = glh_open_library("bare", dyn.repository.get());
        ASSERT_TRUE(bare);
        // A library with none of those datasets has neither set.
        EXPECT_FALSE(bare->workfiles);
        EXPECT_FALSE(bare->coverage);
    }
    EXPECT_EQ(open_hdf5_objects(), 0);
    // In numbered repository 2, a dynamic library without a header still fails to open.
    Opened headless = open_library(path, "dyn", "headless", "READ_ONLY", 2);
    ASSERT_TRUE(headless.repository);
    EXPECT_FALSE(headless.library);
}

// ---------------------------------------------------------------- library names

TEST_F(Repository, LibraryNamesAreLookedUpAfterConversionAndWithExactCase) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glq"},
            {"libraries",
             {{{"name", "main.c"}, {"entries", {text_entry("main")}}},
              {{"name", "src/util.c"}, {"entries", {text_entry("util")}}},
              {{"name", "outer?inner"}, {"entries", {text_entry("nested")}}}}}}}}});
    // In the asked name '/' becomes '\' and '?' becomes '/', which reaches a library inside a
    // group; case must match exactly, and a plain group is no library.
    const struct {
        const char* asked;
        const char* stored;  // null: not found
        const char* value;
    } cases[] = {
        {"main.c", "main.c", "main"},
        {"Main.c", nullptr, nullptr},
        {"MAIN.C", nullptr, nullptr},
        {"src/util.c", "src\\util.c", "util"},
        {"src\\util.c", "src\\util.c", "util"},
        {"src?util.c", nullptr, nullptr},
        {"outer?inner", "outer/inner", "nested"},
        {"outer/inner", nullptr, nullptr},
        {"outer", nullptr, nullptr},  // a plain group: no records, no header
        {"missing?inner", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);
    glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
    ASSERT_TRUE(repository);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("asked \"") + c.asked + "\"");
        glh_library_ptr library = glh_open_library(c.asked, repository.get());
        if (c.stored == nullptr) {
            EXPECT_FALSE(library);
            continue;
        }
        ASSERT_TRUE(library);
        // The name kept is the converted one.
        EXPECT_EQ(library->name, c.stored);
        auto records = glh_read_records(*library);
        ASSERT_TRUE(records);
        EXPECT_EQ(values_of(*records), Texts{c.value});
    }
    // Without a repository no library opens.
    EXPECT_FALSE(glh_open_library("main.c", nullptr));
}

TEST_F(Repository, LibraryNamesComeInNameOrderAndFilterWithoutRegardToCase) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glq"},
            {"libraries",
             {{{"name", "other"}, {"entries", {text_entry("o")}}},
              {{"name", "libz"}, {"entries", {text_entry("z")}}},
              {{"name", "MyLib"}, {"entries", {text_entry("m")}}}}}},
           {{"tag", "glc"}, {"libraries", json::array()}}}}});
    using Names = std::vector<std::string>;
    // Names come sorted by byte value, so "MyLib" precedes "libz"; the filter matches anywhere in
    // a name regardless of case, and a null or empty filter keeps every name.
    const struct {
        const char* filter;
        Names names;  // none left: not found
    } cases[] = {
        {nullptr, Names({"MyLib", "libz", "other"})},
        {"", Names({"MyLib", "libz", "other"})},
        {"lib", Names({"MyLib", "libz"})},
        {"LIB", Names({"MyLib", "libz"})},
        {"yl", Names({"MyLib"})},
        {"libzz", Names()},
    };
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);
    glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
    ASSERT_TRUE(repository);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("filter ") + (c.filter ? c.filter : "none"));
        auto names = glh_find_library_names(*repository, c.filter);
        // When nothing matches, the value is an empty list beside the not_found status.
        EXPECT_EQ(names.value(), c.names);
        EXPECT_EQ(names.status(), c.names.empty() ? Status::not_found : Status::ok);
    }
    // The unfiltered name list and the object count agree on three libraries.
    EXPECT_EQ(glh_find_library_names_numnames(*repository), (std::vector<std::string>{"MyLib", "libz", "other"}));
    EXPECT_EQ(glh_repository_object_count(*repository), 3);

    // The glc repository exists but holds no library: no names, status not_found, count 0.
    glh_repository_ptr empty = glh_find_repository("glc", 0, file.get());
    ASSERT_TRUE(empty);
    EXPECT_EQ(glh_find_library_names(*empty, nullptr).status(), Status::not_found);
    EXPECT_TRUE(glh_find_library_names_numnames(*empty)->empty());
    EXPECT_EQ(glh_repository_object_count(*empty), 0);
}

// ---------------------------------------------------------------- indexes

TEST_F(Repository, IndexKeysComeInCreationOrderWithTheirEntries) {
    // Keys written in the order zeta, alpha, mid, Beta; "zeta" names entries 3 and then 1.
    const std::string path = write_glh_fixture(one_library_file(
        "glq", {{"name", "lib"},
                {"entries", {text_entry("e0"), text_entry("e1"), text_entry("e2"), text_entry("e3")}},
                {"indexes",
                 {{"Functions",
                   {{{"key", "zeta"}, {"entries", {3, 1}}},
                    {{"key", "alpha"}, {"entries", {0}}},
                    {{"key", "mid"}, {"entries", {2, 3}}},
                    {{"key", "Beta"}, {"entries", json::array()}}}},
                  {"Includes", {{{"key", "only"}, {"entries", {1}}}}}}}}));
    Opened opened = open_library(path, "glq", "lib");
    ASSERT_TRUE(opened.library);
    for (int pass = 0; pass < 2; ++pass) {  // the second read finds the groups already open
        SCOPED_TRACE("pass " + std::to_string(pass));
        auto functions = glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions);
        ASSERT_TRUE(functions);
        std::vector<std::string> names;
        for (const auto& list : functions->lists) {
            names.push_back(list.name);
            EXPECT_EQ(list.kind, kListKindFunctions);
        }
        // Creation order, not name order, which would put Beta or alpha first.
        ASSERT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid", "Beta"}));
        // Each key gives its entries in the order the key lists them.
        EXPECT_EQ(values_of(functions->lists[0]), (Texts{"e3", "e1"}));
        EXPECT_EQ(values_of(functions->lists[1]), (Texts{"e0"}));
        EXPECT_EQ(values_of(functions->lists[2]), (Texts{"e2", "e3"}));
        // A key with no entries still gives a list, of length zero.
        EXPECT_EQ(functions->lists[3].length(), 0u);
    }
    auto includes = glh_read_index(*opened.library, kIndexIncludes, kListKindIncludes);
    ASSERT_TRUE(includes);
    ASSERT_EQ(includes->count(), 1u);
    EXPECT_EQ(includes->lists[0].kind, kListKindIncludes);
    EXPECT_EQ(values_of(includes->lists[0]), (Texts{"e1"}));
}

TEST_F(Repository, IndexIsNoneWhenAnyPartOfItIsMissingOrOneKeyIsUnreadable) {
    const json entries = {text_entry("e0"), text_entry("e1")};
    // Any part that fails fails the whole read, whether the unreadable key comes first or after a
    // good one; in "no such index" the Index group exists but holds Penaltys only.
    const struct {
        const char* name;
        json indexes;  // null: no "Index" group
    } cases[] = {
        {"no Index group", nullptr},
        {"no such index", {{"Penaltys", {{{"key", "k"}, {"entries", {0}}}}}}},
        {"index without keys", {{"Functions", json::array()}}},
        {"last key unreadable",
         {{"Functions", {{{"key", "good"}, {"entries", {0}}}, {{"key", "bad"}, {"damage", "unreadable"}}}}}},
        {"first key unreadable",
         {{"Functions", {{{"key", "bad"}, {"damage", "unreadable"}}, {{"key", "good"}, {"entries", {0}}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json library = {{"name", "lib"}, {"entries", entries}};
        if (!c.indexes.is_null()) library["indexes"] = c.indexes;
        const std::string path = write_glh_fixture(one_library_file("glq", library));
        {
            Opened opened = open_library(path, "glq", "lib");
            ASSERT_TRUE(opened.library);
            EXPECT_FALSE(glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions));
            // The library stays usable.
            auto records = glh_read_records(*opened.library);
            ASSERT_TRUE(records);
            EXPECT_EQ(values_of(*records), (Texts{"e0", "e1"}));
        }
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
}

TEST_F(Repository, KeyWhoseReferenceNamesAGroupOrANamedTypeIsUnreadableAndLeavesNothingOpen) {
    const struct {
        const char* index;  // read with glh_read_index, or the Dictionary looked up by key
        const char* target;
        const char* reason;
    } cases[] = {
        {"Functions", "Index", "index Functions of library lib: key bad: reference names a group, not a dataset"},
        {"Functions", "T", "index Functions of library lib: key bad: reference names a named datatype, not a dataset"},
        {"Dictionary", "Index",
         "index Dictionary of library lib: key bad: reference names a group, not a dataset"},
        {"Dictionary", "T",
         "index Dictionary of library lib: key bad: reference names a named datatype, not a dataset"},
    };
    // Each case reads twice, each time in a fresh open; the failure must repeat alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " to " + c.target);
        // The bad key's reference points at the group "Index" or the named type "T", not at a
        // dataset.
        const json keys = {{{"key", "good"}, {"entries", {0}}},
                           {{"key", "bad"}, {"target", c.target}, {"records", {0}}}};
        const std::string path = write_glh_fixture(one_library_file("glq", {{"name", "lib"},
                                                                            {"entries", {text_entry("e0")}},
                                                                            {"named_types", {"T"}},
                                                                            {"indexes", {{c.index, keys}}}}));
        for (int read = 0; read < 2; ++read) {
            Opened opened = open_library(path, "glq", "lib");
            ASSERT_TRUE(opened.library);
            if (std::string(c.index) == kIndexDictionary) {
                // Only the bad key fails; the good key of the same Dictionary still reads.
                expect_failed(glh_dictionary_lookup("bad", *opened.library), Status::damaged, c.reason);
                EXPECT_TRUE(glh_dictionary_lookup("good", *opened.library));
            } else {
                expect_failed(glh_read_index(*opened.library, c.index, kListKindFunctions), Status::damaged, c.reason);
            }
        }
        // Nothing stays open, so the file opens again, for writing too.
        EXPECT_EQ(open_hdf5_objects(), 0);
        EXPECT_EQ(hdf::open_file_count(), 0);
        glh_file_ptr again = glh_open_file(path.c_str(), "READ_WRITE");
        EXPECT_TRUE(again);
    }
}

TEST_F(Repository, KeyIntoAnotherDatasetIsReadOnlyWhenItHoldsRecords) {
    // The key before the one under test leaves its record in the read block.
    const json before = {{"key", "before"}, {"entries", {0}}};
    // Field 1 is 7 and field 12 is 5, the length of the text "other".
    const json other_record = {{"fields", {{"1", 7}, {"12", 5}}}, {"name", "other"}};
    // The target dataset must have both a "name" and a "fields" member; the reason names the
    // dataset's full path and the member it lacks.
    const struct {
        const char* name;
        std::vector<std::string> members;
        const char* reason;  // null: the key reads the other dataset's record
    } cases[] = {
        {"no name member", {"fields"},
         "index Functions of library lib: key other: dataset /GLQ_Repository/lib/Other does not hold records (no "
         "\"name\" member)"},
        {"no fields member", {"name"},
         "index Functions of library lib: key other: dataset /GLQ_Repository/lib/Other does not hold records (no "
         "\"fields\" member)"},
        {"both members, in the file's record layout", {"fields", "name"}, nullptr},
    };
    for (const char* layout : {"native", "packed"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + layout + " layout");
            // Key "other" names record 0 of the dataset Other, which lies beside the library's
            // records.
            json description = one_library_file(
                "glq",
                {{"name", "lib"},
                 {"entries", {text_entry("previous key's text")}},
                 {"datasets", {{{"name", "Other"}, {"members", c.members}, {"records", {other_record}}}}},
                 {"indexes",
                  {{"Functions", {before, {{"key", "other"}, {"target", "Other"}, {"records", {0}}}}}}}});
            description["record_layout"] = layout;
            const std::string path = write_glh_fixture(description);
            Opened opened = open_library(path, "glq", "lib");
            ASSERT_TRUE(opened.library);
            auto index = glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions);
            if (c.reason != nullptr) {
                expect_failed(index, Status::damaged, c.reason);
                continue;
            }
            ASSERT_TRUE(index) << index.reason();
            ASSERT_EQ(index->count(), 2u);
            const glh_entry_list& other = index->lists[1];
            // The key gives the Other record, with text "other", not the library's record 0.
            EXPECT_EQ(values_of(other), Texts{"other"});
            EXPECT_EQ(other.slots[0]->fields[1], 7);
            // Field 12 was set to 5, and kFieldTextLength reads it back.
            EXPECT_EQ(other.slots[0]->fields[kFieldTextLength], 5);
        }
    }
}

// ---------------------------------------------------------------- dictionary

namespace {

// Without SetName the Dictionary lacks that key, so only the repository built with it answers;
// entries: 0 a text alone, 1 to 4 key/value pairs, 5 a 2,500-character value.
json file_information(bool with_set_name) {
    json keys = json::array();
    if (with_set_name) keys.push_back({{"key", "SetName"}, {"entries", {0}}});
    // Entries 1 and 2 pair "a/b.c" with "1" and "c.cpp" with "2".
    keys.push_back({{"key", "FilesInSetWithModnum"}, {"entries", {1, 2}}});
    keys.push_back({{"key", "FilesInSetWithLangCode"}, {"entries", {3, 4}}});
    keys.push_back({{"key", "Long"}, {"entries", {5}}});
    return {{"name", "FileInformation"},
            {"entries",
             {text_entry("set1"),
              {{"key", "a/b.c"}, {"value", "1"}},
              {{"key", "c.cpp"}, {"value", "2"}},
              {{"key", "a/b.c"}, {"value", "2"}},
              {{"key", "c.cpp"}, {"value", "6"}},
              text_entry(std::string(2500, 'L'))}},
            {"indexes", {{"Dictionary", keys}}}};
}

}  // namespace

TEST_F(Repository, DictionaryLookupGivesTheKeyAndValueTextsOfOneKey) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glt"},
            {"libraries", {file_information(true), {{"name", "NoIndex"}, {"entries", {text_entry("x")}}}}}}}}});
    Opened opened = open_library(path, "glt", "FileInformation");
    ASSERT_TRUE(opened.library);

    auto set_name = glh_dictionary_lookup("SetName", *opened.library);
    ASSERT_TRUE(set_name);
    EXPECT_EQ(set_name->name, "SetName");
    // One entry gives a count and a capacity of one.
    EXPECT_EQ(set_name->count, 1u);
    EXPECT_EQ(set_name->capacity, 1u);
    // The SetName entry has a value but no key, so its key is an empty optional.
    EXPECT_EQ(set_name->keys, (Texts{std::nullopt}));
    EXPECT_EQ(set_name->values, (Texts{"set1"}));

    auto modules = glh_dictionary_lookup("FilesInSetWithModnum", *opened.library);
    ASSERT_TRUE(modules);
    EXPECT_EQ(modules->count, 2u);
    EXPECT_EQ(modules->keys, (Texts{"a/b.c", "c.cpp"}));
    EXPECT_EQ(modules->values, (Texts{"1", "2"}));

    // An entry of three records gives two slots, the second empty: absent
    // key and value.
    auto long_entry = glh_dictionary_lookup("Long", *opened.library);
    ASSERT_TRUE(long_entry);
    EXPECT_EQ(long_entry->count, 2u);
    EXPECT_EQ(long_entry->values, (Texts{std::string(2500, 'L'), std::nullopt}));
    EXPECT_EQ(long_entry->keys, (Texts{std::nullopt, std::nullopt}));

    // Lookup is case-sensitive; empty and null keys find nothing.
    EXPECT_FALSE(glh_dictionary_lookup("setname", *opened.library));
    EXPECT_FALSE(glh_dictionary_lookup("Missing", *opened.library));
    EXPECT_FALSE(glh_dictionary_lookup("", *opened.library));
    EXPECT_FALSE(glh_dictionary_lookup(nullptr, *opened.library));

    glh_library_ptr no_index = glh_open_library("NoIndex", opened.repository.get());
    ASSERT_TRUE(no_index);
    // A library without an Index group has no Dictionary to look in.
    EXPECT_FALSE(glh_dictionary_lookup("SetName", *no_index));
}

TEST_F(Repository, DictionaryLookupByPathReadsThePlainRepository) {
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glt"}, {"libraries", {file_information(true)}}},
           {{"tag", "glq"}, {"set", 2}, {"libraries", {file_information(false)}}}}}});
    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);

    // The uppercase tag "GLT" works like the lowercase one.
    auto languages = glh_dictionary_lookup_path(*file, "GLT", "FileInformation", "FilesInSetWithLangCode");
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->name, "FilesInSetWithLangCode");
    ASSERT_EQ(languages->length(), 2u);
    EXPECT_EQ(languages->slots[0]->key, "a/b.c");
    EXPECT_EQ(languages->slots[0]->value, "2");
    EXPECT_EQ(languages->slots[1]->key, "c.cpp");
    EXPECT_EQ(languages->slots[1]->value, "6");

    // Only the plain repository of a tag is searched; an unknown tag, an empty name or key, or a
    // null key finds nothing.
    const struct {
        const char* tag;
        const char* library;
        const char* key;
    } none_cases[] = {
        {"glt", "FileInformation", "Missing"},
        {"glt", "Other", "SetName"},
        {"glq", "FileInformation", "SetName"},  // only the numbered GLQ repository has it
        {"gl", "FileInformation", "SetName"},
        {"", "FileInformation", "SetName"},
        {"glt", "", "SetName"},
        {"glt", "FileInformation", ""},
        {"glt", "FileInformation", nullptr},
    };
    for (const auto& c : none_cases) {
        EXPECT_FALSE(glh_dictionary_lookup_path(*file, c.tag, c.library, c.key))
            << c.tag << " / " << c.library << " / " << (c.key ? c.key : "(no key)");
    }
}

// ---------------------------------------------------------------- entries

namespace {

// A record given by the fields it sets and its text.
struct RecordData {
    // Field index to value; fields not listed are left as the record starts.
    std::map<int, std::int32_t> fields;
    std::string name;
};

// Each name is copied without a terminator, so a name must fit the record's text.
std::vector<glh_record> make_records(const std::vector<RecordData>& given) {
    std::vector<glh_record> records(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        for (const auto& [field, value] : given[i].fields) records[i].fields[field] = value;
        std::copy(given[i].name.begin(), given[i].name.end(), records[i].name);
    }
    return records;
}

// What one slot should hold. `blank`: no entry, or an entry of zero fields
// without texts.
struct SlotExpect {
    // empty: no slot at all; blank: no slot, or one with every field zero and no texts; entry: a
    // slot with the given texts, lengths and kind.
    enum { empty, blank, entry } what = entry;
    std::optional<std::string> key;
    std::optional<std::string> value;
    std::int32_t text_length = 0;
    std::int32_t key_length = 0;
    std::int32_t kind = 0;
};

// An expectation of a present entry.
SlotExpect entry(std::optional<std::string> key, std::optional<std::string> value, std::int32_t text_length,
                 std::int32_t key_length, std::int32_t kind = 0) {
    return {SlotExpect::entry, std::move(key), std::move(value), text_length, key_length, kind};
}
const SlotExpect kEmpty{SlotExpect::empty, std::nullopt, std::nullopt, 0, 0, 0};
const SlotExpect kBlank{SlotExpect::blank, std::nullopt, std::nullopt, 0, 0, 0};

// For a present entry the span field must read 0, since decoding clears it, and the text length is
// the total over all its records.
void expect_slots(const glh_entry_slots& slots, const std::vector<SlotExpect>& expected) {
    ASSERT_EQ(slots.size(), expected.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        const auto& slot = slots[i];
        const SlotExpect& e = expected[i];
        if (e.what == SlotExpect::empty) {
            EXPECT_FALSE(slot);
            continue;
        }
        if (e.what == SlotExpect::blank) {
            if (slot) {
                // A blank that is present must have every field zero.
                EXPECT_EQ(slot->fields, (std::array<std::int32_t, kRecordIntegers>{}));
                EXPECT_FALSE(slot->key);
                EXPECT_FALSE(slot->value);
            }
            continue;
        }
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->key, e.key);
        EXPECT_EQ(slot->value, e.value);
        EXPECT_EQ(slot->fields[kFieldSpan], 0);
        EXPECT_EQ(slot->fields[kFieldTextLength], e.text_length);
        EXPECT_EQ(slot->fields[kFieldKeyLength], e.key_length);
        EXPECT_EQ(slot->kind(), e.kind);
    }
}

// Decoding takes the key from the first key-length characters, skips one separator character and
// takes the rest, up to the text length, as the value: "KEY1", "=", "fourteen-chars".
const std::string kKeyAndValue = "KEY1=fourteen-chars";  // 4 + 1 + 14 characters

}  // namespace

TEST(DecodeRecords, BuildsEntriesFromRunsOfRecords) {
    const std::string a(1000, 'a'), b(1000, 'b'), c(500, 'c');
    // A head claiming eleven records, ten continuations, then an entry of kind 9 at record 11.
    std::vector<RecordData> span_eleven = {{{{kFieldSpan, 11}, {kFieldTextLength, 1}}, "h"}};
    for (int i = 0; i < 10; ++i) span_eleven.push_back({{{kFieldTextLength, 1}}, "c"});
    span_eleven.push_back({{{kFieldKind, 9}, {kFieldTextLength, 4}}, "next"});
    // Twelve records give eleven slots: the blank for the first eleven records, the kind 9 entry,
    // and nine empty slots last.
    std::vector<SlotExpect> span_eleven_slots = {kBlank, entry(std::nullopt, "next", 4, 0, 9)};
    span_eleven_slots.resize(11, kEmpty);
    // The longest entry: ten records of 1000 characters.
    std::vector<RecordData> span_ten = {{{{kFieldSpan, 10}, {kFieldTextLength, 1000}, {kFieldKeyLength, 1000}}, a}};
    for (int i = 0; i < 9; ++i) span_ten.push_back({{{kFieldTextLength, 1000}}, i == 0 ? std::string(1000, '=') : b});
    // The value is the other 999 '=' plus eight records of 'b', 8,999 characters, out of a text
    // length of 10000; ten records give nine slots.
    std::vector<SlotExpect> span_ten_slots = {entry(a, std::string(999, '=') + std::string(8000, 'b'), 10000, 1000)};
    span_ten_slots.resize(9, kEmpty);

    // An entry of n records takes n - 1 slots, itself and n - 2 empty slots placed at the end:
    // four records holding a three-record entry and "z" give three slots, the empty one last.
    const struct {
        const char* name;
        std::vector<RecordData> records;
        std::optional<std::int64_t> in_use;
        std::optional<std::vector<SlotExpect>> slots;  // none: the read fails
    } cases[] = {
        {"key and value",
         {{{{kFieldKind, 7}, {kFieldTextLength, 19}, {kFieldKeyLength, 4}}, kKeyAndValue}},
         {},
         {{entry("KEY1", "fourteen-chars", 19, 4, 7)}}},
        {"key only", {{{{kFieldTextLength, 4}, {kFieldKeyLength, 4}}, "KEY1"}}, {}, {{entry("KEY1", std::nullopt, 4, 4)}}},
        {"key only, from a text stored with a value",
         {{{{kFieldTextLength, 4}, {kFieldKeyLength, 4}}, kKeyAndValue}},
         {},
         {{entry("KEY1", std::nullopt, 4, 4)}}},
        {"value only", {{{{kFieldTextLength, 19}}, kKeyAndValue}}, {}, {{entry(std::nullopt, kKeyAndValue, 19, 0)}}},
        {"text length below key length",
         {{{{kFieldTextLength, 4}, {kFieldKeyLength, 5}}, "KEY1"}},
         {},
         {{entry(std::nullopt, std::nullopt, 4, 5)}}},
        {"no text", {{{{kFieldKind, 5}}, ""}}, {}, {{entry(std::nullopt, std::nullopt, 0, 0, 5)}}},
        {"any separator character",
         {{{{kFieldTextLength, 8}, {kFieldKeyLength, 3}}, "abc|defg"}},
         {},
         {{entry("abc", "defg", 8, 3)}}},
        {"value longer than the text is dropped",
         {{{{kFieldTextLength, 30}, {kFieldKeyLength, 4}}, "KEY1=abc"}},
         {},
         {{entry("KEY1", std::nullopt, 30, 4)}}},
        {"entry of 2500 characters over three records",
         {{{{kFieldSpan, 3}, {kFieldTextLength, 1000}}, a},
          {{{kFieldTextLength, 1000}}, b},
          {{{kFieldTextLength, 500}}, c},
          {{{kFieldTextLength, 1}}, "z"}},
         {},
         {{entry(std::nullopt, a + b + c, 2500, 0), entry(std::nullopt, "z", 1, 0), kEmpty}}},
        {"key spread over two records",
         {{{{kFieldSpan, 2}, {kFieldTextLength, 1000}, {kFieldKeyLength, 1002}}, a},
          {{{kFieldTextLength, 6}}, "bb=val"}},
         {},
         {{entry(a + "bb", "val", 1006, 1002)}}},
        {"span 1 and span 0 are single records",
         {{{{kFieldSpan, 1}, {kFieldTextLength, 1}}, "x"}, {{{kFieldTextLength, 1}}, "y"}},
         {},
         {{entry(std::nullopt, "x", 1, 0), entry(std::nullopt, "y", 1, 0)}}},
        {"span 10 carries 10000 characters", span_ten, {}, span_ten_slots},
        {"span 11 leaves a blank slot and skips eleven records", span_eleven, {}, span_eleven_slots},
        {"entry running past the last record",
         {{{{kFieldSpan, 3}, {kFieldTextLength, 1}}, "x"}, {{{kFieldTextLength, 1}}, "y"}},
         {},
         std::nullopt},
        {"span 11 running past the last record",
         {{{{kFieldSpan, 11}, {kFieldTextLength, 1}}, "x"}, {{{kFieldTextLength, 1}}, "y"}},
         {},
         std::nullopt},
        {"records in use bound the read",
         {{{{kFieldTextLength, 1}}, "x"}, {{{kFieldTextLength, 1}}, "y"}, {{{kFieldTextLength, 1}}, "z"}},
         2,
         {{entry(std::nullopt, "x", 1, 0), entry(std::nullopt, "y", 1, 0), kEmpty}}},
        {"no records in use",
         {{{{kFieldTextLength, 1}}, "x"}, {{{kFieldTextLength, 1}}, "y"}},
         0,
         {{kEmpty, kEmpty}}},
        {"no records", {}, {}, std::vector<SlotExpect>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<glh_record> records = make_records(c.records);
        // An empty in_use puts no bound on the records read.
        auto slots = decode_records(records.data(), records.size(), c.in_use);
        ASSERT_EQ(slots.has_value(), c.slots.has_value());
        if (slots) expect_slots(*slots, *c.slots);
    }
}

TEST(DecodeRecords, EntryKeepsTheHeadRecordsOtherFields) {
    std::vector<RecordData> given = {
        {{{0, -5}, {1, 11}, {2, 22}, {kFieldKind, 13}, {kFieldSpan, 2}, {5, 55}, {11, 2147483647}, {kFieldTextLength, 3},
          {kFieldKeyLength, 0}},
         "abc"},
        {{{0, 99}, {1, 98}, {kFieldTextLength, 2}}, "de"}};
    const std::vector<glh_record> records = make_records(given);
    // Decoding over two records keeps the head's fields except span, which is cleared, and text
    // length, which becomes 3 + 2 = 5; the continuation's fields 0 and 1 are ignored.
    const glh_entry entry = decode_entry(records.data(), 2);
    std::array<std::int32_t, kRecordIntegers> expected{};
    expected[0] = -5;
    expected[1] = 11;
    expected[2] = 22;
    expected[kFieldKind] = 13;
    expected[5] = 55;
    expected[11] = 2147483647;
    expected[kFieldTextLength] = 5;
    EXPECT_EQ(entry.fields, expected);
    EXPECT_EQ(entry.value, "abcde");
    // Key length 0 means no key.
    EXPECT_FALSE(entry.key);
}

TEST_F(Repository, WrittenEntriesReadBackAsKeysAndValues) {
    const std::string value_2500(2500, 'v');
    // Text lengths follow: "KEY1=fourteen-chars" is 4 + 1 + 14 = 19, "after" with "long" is 5 + 1
    // + 4 = 10, and the 2,500-character value spans three records.
    const std::string path = write_glh_fixture(one_library_file(
        "glq", {{"name", "lib"},
                {"entries",
                 {{{"fields", {{"3", 7}}}, {"key", "KEY1"}, {"value", "fourteen-chars"}},
                  {{"fields", {{"3", 8}}}, {"key", "KEY1"}},
                  {{"fields", {{"3", 9}}}, {"value", kKeyAndValue}},
                  {{"fields", {{"3", 10}}}, {"value", value_2500}},
                  {{"fields", {{"3", 11}}}, {"key", "after"}, {"value", "long"}}}},
                {"indexes", {{"Functions", {{{"key", "long"}, {"entries", {3}}}}}}}}));
    Opened opened = open_library(path, "glq", "lib");
    ASSERT_TRUE(opened.library);
    auto records = glh_read_records(*opened.library);
    ASSERT_TRUE(records);
    // The two continuation records of the long entry count as slots too.
    expect_slots(records->slots, {entry("KEY1", "fourteen-chars", 19, 4, 7), entry("KEY1", std::nullopt, 4, 4, 8),
                                  entry(std::nullopt, kKeyAndValue, 19, 0, 9),
                                  entry(std::nullopt, value_2500, 2500, 0, 10), entry("after", "long", 10, 5, 11),
                                  kEmpty});
    auto index = glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->count(), 1u);
    // The index key names entry 3 alone; its three records give it two slots, the second empty.
    expect_slots(index->lists[0].slots, {entry(std::nullopt, value_2500, 2500, 0, 10), kEmpty});
}

// ---------------------------------------------------------------- failures

TEST_F(Repository, FailuresSayWhatFailedAndWhy) {
    const json entries = {text_entry("e0"), text_entry("e1")};
    // A head claiming five records, with only two written for its 1,500 characters.
    const json past_the_end = {{{"value", std::string(1500, 'x')}, {"span", 5}, {"records", 2}}};
    // The "past" library's header elements 0 and 6 agree at 2, so it opens and its damage shows
    // only when the records are read.
    const std::string path = write_glh_fixture(
        {{"repositories",
          {{{"tag", "glq"},
            {"libraries",
             {{{"name", "lib"},
               {"entries", entries},
               {"indexes",
                {{"Functions", {{{"key", "good"}, {"entries", {0}}}, {{"key", "bad"}, {"damage", "unreadable"}}}},
                 {"Includes", json::array()},
                 {"Dictionary", {{{"key", "Set"}, {"entries", {1}}}}}}}},
              {{"name", "headless"}, {"header", nullptr}, {"entries", entries}},
              {{"name", "bare"}, {"no_dataset", true}},
              {{"name", "empty"}, {"entries", json::array()}},
              {{"name", "past"}, {"header", {2, 0, 0, 0, 0, 0, 2, 0}}, {"entries", past_the_end}}}}}}}});
    // A path the fixture gives; the text written there is not an HDF5 file.
    const std::string not_hdf5 = glh_fixture_path("not-hdf5");
    std::ofstream(not_hdf5) << "not an HDF5 file\n";
    const std::string headerless = write_glh_fixture({{"file_header", nullptr}});
    const std::string wrong_size = write_glh_fixture({{"file_header", {0, 14, 1000}}});
    // Never written, so the open finds no file.
    const std::string missing = glh_fixture_path("never-written");

    // Only whether and why it failed, whatever the result's value.
    using Failure = Result<int>;
    // Reduces any result to whether and why it failed, so results of different types fit one
    // table.
    auto failure_of = [](const auto& result) { return result.ok() ? Failure(1) : Failure(result.error()); };
    auto opening_file = [&](const std::string& file) { return failure_of(glh_open_file(file.c_str(), "READ_ONLY")); };
    auto finding_repository = [&](const char* tag) {
        glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
        return failure_of(glh_find_repository(tag, 0, file.get()));
    };
    auto opening_library = [&](const char* name) {
        // Opens only the file and the repository.
        Opened opened = open_library(path, "glq", nullptr);
        return failure_of(glh_open_library(name, opened.repository.get()));
    };
    auto with_library = [&](const char* name, auto read) {
        Opened opened = open_library(path, "glq", name);
        // A library that does not open gives a status and reason no case expects, so that case
        // fails visibly.
        return opened.library ? read(*opened.library) : Failure(Error{Status::hdf5_failure, "library not opened"});
    };
    auto reading_index = [&](const char* library, const char* index, int kind) {
        return with_library(library, [&](glh_library& l) { return failure_of(glh_read_index(l, index, kind)); });
    };
    const struct {
        const char* name;
        std::function<Failure()> run;
        Status status;
        std::string reason;
        bool hdf5_reason_follows;
    } cases[] = {
        {"file missing", [&] { return opening_file(missing); }, Status::not_found, "cannot open file " + missing, true},
        {"not an HDF5 file", [&] { return opening_file(not_hdf5); }, Status::not_glh_file,
         "cannot open file " + not_hdf5, true},
        {"no File_Header", [&] { return opening_file(headerless); }, Status::not_glh_file,
         "file " + headerless + ": File_Header missing", false},
        {"wrong record size", [&] { return opening_file(wrong_size); }, Status::not_glh_file,
         "file " + wrong_size + ": File_Header gives records of 14 integers and 1000 text bytes, not 14 and 1001",
         false},
        {"no such repository", [&] { return finding_repository("glt"); }, Status::not_found,
         "file " + path + " has no GLT_Repository", false},
        {"unknown tag", [&] { return finding_repository("gl"); }, Status::not_found,
         "no repository type has the tag \"gl\"", false},
        {"no such library", [&] { return opening_library("other"); }, Status::not_found,
         "GLQ_Repository has no library other", false},
        {"library names filtered to none",
         [&] {
             Opened opened = open_library(path, "glq", nullptr);
             return failure_of(glh_find_library_names(*opened.repository, "zz"));
         },
         Status::not_found, "no library name of GLQ_Repository contains \"zz\"", false},
        {"no Library_Header", [&] { return opening_library("headless"); }, Status::damaged,
         "library headless: Library_Header missing", false},
        {"no record dataset", [&] { return opening_library("bare"); }, Status::damaged,
         "library bare: GL_Records missing", false},
        {"no records",
         [&] { return with_library("empty", [&](glh_library& l) { return failure_of(glh_read_records(l)); }); },
         Status::not_found, "library empty has no records", false},
        {"entry running past the last record",
         [&] { return with_library("past", [&](glh_library& l) { return failure_of(glh_read_records(l)); }); },
         Status::damaged, "records of library past: the entry at record 0 runs past the last of 2 records", false},
        {"no Index group", [&] { return reading_index("empty", kIndexFunctions, kListKindFunctions); },
         Status::not_found, "library empty has no Index group", false},
        {"no such index", [&] { return reading_index("lib", kIndexPenaltys, kListKindPenaltys); }, Status::not_found,
         "library lib has no index Penaltys", false},
        {"index without keys", [&] { return reading_index("lib", kIndexIncludes, kListKindIncludes); },
         Status::not_found, "index Includes of library lib has no keys", false},
        {"unreadable key", [&] { return reading_index("lib", kIndexFunctions, kListKindFunctions); }, Status::damaged,
         "index Functions of library lib: key bad: not a dataset-region reference", true},
        {"no such dictionary key",
         [&] {
             return with_library("lib", [&](glh_library& l) { return failure_of(glh_dictionary_lookup("Gone", l)); });
         },
         Status::not_found, "index Dictionary of library lib has no key Gone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_failed(c.run(), c.status, c.reason, c.hdf5_reason_follows);
        // Every failure leaves nothing open.
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
}

// ---------------------------------------------------------------- an index in one pass

namespace {

// Collects what glh_read_index_fields hands on, key by key.
struct CollectedKeys : IndexFieldsSink {
    // One vector of integers per key, in the order the sink is called.
    std::vector<std::vector<glh_entry_fields>> keys;
    // Copies the count entries the pointer gives.
    void key(const glh_entry_fields* entries, std::size_t count) override {
        keys.emplace_back(entries, entries + count);
    }
};

// The integers of the present slots of every key that glh_read_index gives,
// those a reading for violations does not keep cleared.
std::vector<std::vector<glh_entry_fields>> index_fields(const glh_index_lists& lists) {
    std::vector<std::vector<glh_entry_fields>> keys;
    for (const auto& list : lists.lists) {
        // Every key gets a vector, even one with no present slots.
        keys.emplace_back();
        for (const auto& slot : list.slots) {
            // Empty slots, such as those that continuation records give, are left out.
            if (!slot) continue;
            glh_entry_fields kept{};
            for (int i = 0; i < kRecordIntegers; ++i) {
                // Integers not kept for violations stay zero.
                if (kept_for_violations(i)) kept[static_cast<std::size_t>(i)] = slot->fields[static_cast<std::size_t>(i)];
            }
            keys.back().push_back(kept);
        }
    }
    return keys;
}

// Kind 20 in field 3 and fields 6 and 10 holding 3n and 7n, so each entry's integers differ; the
// value has (records - 1) * 1000 + 5 characters, 2,005 for three records.
json numbered_entry(int n, int records = 1) {
    json e = {{"fields", {{"1", n}, {"3", 20}, {"6", n * 3}, {"10", n * 7}}},
              {"value", std::string(static_cast<std::size_t>(records - 1) * 1000 + 5, static_cast<char>('a' + n))}};
    return e;
}

}  // namespace

TEST_F(Repository, IndexFieldsReadInOnePassAreThoseOfTheIndexForEverySelection) {
    // Entries 0-7 in records 0-9 (entry 3 takes records 3-5), an entry over
    // 11 records (an all-zero slot), and a second library whose records a
    // key of the first names.
    json entries = json::array();
    for (int n = 0; n < 8; ++n) entries.push_back(numbered_entry(n, n == 3 ? 3 : 1));
    // Eleven records written for a head claiming span 11.
    entries.push_back({{"fields", {{"1", 99}}}, {"value", std::string(1500, 'z')}, {"span", 11}, {"records", 11}});
    entries.push_back(numbered_entry(9));
    const json other_record = {{"fields", {{"1", 77}, {"3", 20}, {"12", 5}}}, {"name", "other"}};
    // "entries" gives entry positions and "records" record positions: "backwards" names records 9,
    // 7, 6 and 2, which hold entries 7, 5, 4 and 2, and "cut entry" starts at record 4, inside
    // entry 3.
    const json keys = {
        {{"key", "front"}, {"entries", {0, 1}}},
        {{"key", "overlapping"}, {"entries", {1, 2, 3}}},
        {{"key", "backwards"}, {"records", {9, 7, 6, 2}}},
        {{"key", "repeated"}, {"records", {1, 0, 1}}},
        {{"key", "none"}, {"records", json::array()}},
        {{"key", "further dataset"}, {"target", "Other"}, {"records", {0}}},
        {{"key", "cut entry"}, {"records", {4, 5, 6}}},
        {{"key", "long entry"}, {"entries", {8, 9}}},
        {{"key", "all"}, {"entries", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {{"key", "front again"}, {"entries", {0}}},
        {{"key", "another library"}, {"target", "/GLQ_Repository/other/GL_Records"}, {"records", {1, 0}}},
    };
    // A second library whose records 0 and 1 hold entries 50 and 51.
    json other_library = {{"name", "other"}, {"entries", {numbered_entry(50), numbered_entry(51)}}};
    json library = {{"name", "lib"},
                    {"entries", entries},
                    {"datasets", {{{"name", "Other"}, {"records", {other_record}}}}},
                    {"indexes", {{"Functions", keys}}}};
    for (const char* layout : {"native", "packed"}) {
        SCOPED_TRACE(layout);
        json description = {{"record_layout", layout},
                            {"repositories", {{{"tag", "glq"}, {"libraries", {other_library, library}}}}}};
        const std::string path = write_glh_fixture(description);
        Opened opened = open_library(path, "glq", "lib");
        ASSERT_TRUE(opened.library);
        auto lists = glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions);
        ASSERT_TRUE(lists) << lists.reason();
        CollectedKeys collected;
        // Hands each key's integers to the sink and gives the number of keys handed on.
        auto handed_on = glh_read_index_fields(*opened.library, kIndexFunctions, collected);
        ASSERT_TRUE(handed_on) << handed_on.reason();
        EXPECT_EQ(*handed_on, keys.size());
        // The one-pass read must match the whole index read key for key, counting only the kept
        // integers.
        EXPECT_EQ(collected.keys, index_fields(*lists));
        // The records of the dataset each reference names, never those of
        // the library at the same positions.
        ASSERT_EQ(collected.keys.size(), keys.size());
        // Key 5, "further dataset", gives the Other record, with 77 in field 1.
        ASSERT_EQ(collected.keys[5].size(), 1u);
        EXPECT_EQ(collected.keys[5][0][1], 77);
        // Key 10 names records 1 and then 0 of the other library, entries 51 and 50.
        ASSERT_EQ(collected.keys[10].size(), 2u);
        EXPECT_EQ(collected.keys[10][0][1], 51);
        EXPECT_EQ(collected.keys[10][1][1], 50);
    }
}

TEST_F(Repository, IndexFieldsFailWhereTheIndexReadFails) {
    json entries = json::array();
    for (int n = 0; n < 3; ++n) entries.push_back(numbered_entry(n));
    // Claims five records with two written; after the three entries before it the file holds five
    // records, which the header's 5 and 5 match.
    entries.push_back({{"value", std::string(1500, 'x')}, {"span", 5}, {"records", 2}});
    const struct {
        const char* name;
        json keys;
        const char* reason;  // of both reads, when checked
    } cases[] = {
        {"an entry runs past the key's records", {{{"key", "good"}, {"entries", {0}}}, {{"key", "bad"}, {"records", {3, 4}}}}, nullptr},
        {"a key is unreadable", {{{"key", "good"}, {"entries", {0}}}, {{"key", "bad"}, {"damage", "unreadable"}}}, nullptr},
        // As many bytes as one reference: the size alone does not tell it
        // from one.
        {"a key holds three integers",
         {{{"key", "good"}, {"entries", {0}}}, {{"key", "bad"}, {"damage", "three integers"}}},
         "index Functions of library lib: key bad: the attribute holds 3 values, not one reference"},
        {"a key names a group", {{{"key", "good"}, {"entries", {0}}}, {{"key", "bad"}, {"target", "Index"}, {"records", {0}}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_glh_fixture(one_library_file(
            "glq", {{"name", "lib"}, {"header", {5, 0, 0, 0, 0, 0, 5, 0}}, {"entries", entries},
                    {"indexes", {{"Functions", c.keys}}}}));
        Opened opened = open_library(path, "glq", "lib");
        ASSERT_TRUE(opened.library);
        auto index = glh_read_index(*opened.library, kIndexFunctions, kListKindFunctions);
        EXPECT_FALSE(index);
        CollectedKeys collected;
        auto fields = glh_read_index_fields(*opened.library, kIndexFunctions, collected);
        EXPECT_FALSE(fields);
        if (c.reason != nullptr) {
            // Both reads must give the same reason, checked only where it is written out.
            EXPECT_EQ(index.reason(), c.reason);
            EXPECT_EQ(fields.reason(), c.reason);
        }
    }
}
