// The GLH writer: the files it writes have the fixed layout (checked with the
// HDF5 command-line tools, independently of our reader), read back through
// the repository library exactly as described, and every damage option of
// the description gives the failure the reader is meant to give.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "writer/glh_writer.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"

using namespace glh;
using namespace glh::test;
using nlohmann::json;

namespace {

// Runs a shell command and gives what it printed on standard output.
std::string command_output(const std::string& command) {
    // Reads the command's standard output through a pipe, 4096 bytes at a time, until fread
    // returns 0, so output of any length is gathered. A command that cannot be started gives the
    // empty string, which the callers' parsing or comparisons then reject. Standard error is not
    // captured.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// One record as h5dump prints it.
struct StoredRecord {
    // One integer per element of the record's integer array, in stored order.
    std::vector<int> fields;
    // Number of characters between the quotes of the record's text line as h5dump prints it. It
    // stays 0 when no text line follows the record.
    std::size_t text_length = 0;
};

// The records of a dataset, read with h5dump rather than with our reader.
std::vector<StoredRecord> stored_records(const std::string& path, const std::string& dataset) {
    // -y leaves out the array indices and -w0 stops h5dump wrapping lines, so each record's
    // integer array arrives on one line that the regexes below can match. Both the dataset and the
    // path are put in single quotes for the shell.
    std::istringstream dump(command_output("h5dump -y -w0 -d '" + dataset + "' '" + path + "'"));
    std::vector<StoredRecord> records;
    // A line holding only a bracketed list of integers followed by a comma is a record's "fields"
    // member and starts a new record. The quoted line that follows is that record's text.
    const std::regex fields_line(R"(^\s*\[([-0-9, ]+)\],\s*$)");
    const std::regex text_line(R"(^\s*\"(.*)\"\s*$)");
    std::string line;
    std::smatch match;
    while (std::getline(dump, line)) {
        if (std::regex_match(line, match, fields_line)) {
            StoredRecord record;
            std::istringstream numbers(match[1].str());
            std::string number;
            while (std::getline(numbers, number, ',')) record.fields.push_back(std::stoi(number));
            records.push_back(record);
        } else if (std::regex_match(line, match, text_line) && !records.empty()) {
            records.back().text_length = match[1].length();
        }
    }
    return records;
}

// File, repository and library opened read-only; closed in reverse order.
struct OpenLibrary {
    // Each handle stays empty when the step that makes it fails.
    glh_file_ptr file;
    glh_repository_ptr repository;
    glh_library_ptr library;

    OpenLibrary() = default;
    // The destructor is user-declared, so without this line the struct would have no move
    // constructor, and open_library could not return it. Declaring it also removes the implicit
    // copy constructor.
    OpenLibrary(OpenLibrary&&) = default;
    // Library first, then repository, then file, since each was opened from the one before it.
    // Tests call this early so they can count open HDF5 objects, and the destructor then runs it
    // again on the same handles.
    void close() {
        glh_close_library(library);
        glh_close_repository(repository);
        glh_close_file(file);
    }
    ~OpenLibrary() { close(); }
};

// Opens as far as it gets; the test checks which handle is missing.
OpenLibrary open_library(const std::string& path, const char* tag, int set, const std::string& name) {
    OpenLibrary open;
    open.file = glh_open_file(path.c_str(), "READ_ONLY");
    // A file that does not open leaves the repository and library empty, and a missing repository
    // leaves the library empty. This lets the damage test tell the stages apart.
    if (open.file) open.repository = glh_find_repository(tag, set, open.file.get());
    if (open.repository) open.library = glh_open_library(name, open.repository.get());
    return open;
}

// Wraps one library description in a description with a single repository of the given tag, the
// shape most tests here write.
json one_library(const std::string& tag, json library) {
    return {{"repositories", json::array({{{"tag", tag}, {"libraries", json::array({std::move(library)})}}})}};
}

// An entry as the reader should hand it out.
struct Expected {
    // All kRecordIntegers values as read back. These are not always the values written (see
    // kEntry0).
    std::array<std::int32_t, kRecordIntegers> fields;
    // std::nullopt where the reader reports no key. That includes an entry written with an empty
    // key: the entry with key "" and value "v" reads back without a key.
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// ASSERT_TRUE only returns from this helper. A missing slot skips the field checks here, but the
// calling test goes on to its next slot.
void expect_entry(const std::optional<glh_entry>& slot, const Expected& expected, const std::string& where) {
    ASSERT_TRUE(slot.has_value()) << where;
    EXPECT_EQ(slot->fields, expected.fields) << where;
    EXPECT_EQ(slot->key, expected.key) << where;
    EXPECT_EQ(slot->value, expected.value) << where;
}

// Entries then empty slots, as a whole-dataset or key read gives them.
void expect_slots(const glh_entry_slots& slots, const std::vector<Expected>& expected, const std::string& where) {
    // The reader may hand out more slots than there are entries; every slot past the expected ones
    // must be empty.
    ASSERT_GE(slots.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expect_entry(slots[i], expected[i], where + " slot " + std::to_string(i));
    }
    for (std::size_t i = expected.size(); i < slots.size(); ++i) {
        EXPECT_FALSE(slots[i].has_value()) << where << " slot " << i << " should be empty";
    }
}

// Three runs of different letters, so a read that put the 1000-character pieces in the wrong
// order, or dropped one, would not compare equal.
const std::string kLong2500 = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
// This key with the value "x" makes a text of 9998 + 1 + 1 = 10000 characters. It reads back with
// field 12 = 10000 and field 13 = 9998, the longest text that fits in ten records of 1000.
const std::string kKey9998(9998, 'k');

// Entries covering every way key and value make the text, the longest text
// that fits, a span above 10 and the entry after it.
json round_trip_library() {
    // Record positions follow from the pieces. Entries 0 to 4 take one record each, entry 5 takes
    // records 5 to 7, entry 6 record 8, entry 7 records 9 to 18, entry 8 its forced 11 records 19
    // to 29, and entry 9 record 30: 31 in all. Fields given as an object set only the numbered
    // members and leave the rest 0. Index keys select entries by entry number, not by record.
    return {
        {"name", "src/main.c"},
        {"entries",
         {
             {{"fields", {0, 1, 2, 20, 7, 0, 12, 83, 0, 2, 40, 17, 99, 98}}, {"key", "k"}, {"value", "some text"}},
             {{"fields", {{"1", 1}, {"3", 13}, {"5", 1}}}, {"value", "stdio.h"}},
             {{"fields", {{"3", 10}}}, {"key", "main"}},
             {{"fields", {{"3", 5}}}},
             {{"fields", {{"3", 6}}}, {"key", "a=b"}, {"value", ""}},
             {{"fields", {{"3", 7}}}, {"value", kLong2500}},
             {{"fields", {{"3", 8}}}, {"key", ""}, {"value", "v"}},
             {{"fields", {{"3", 9}}}, {"key", kKey9998}, {"value", "x"}},
             {{"fields", {{"3", 30}}}, {"value", kLong2500}, {"span", 11}, {"records", 11}},
             {{"fields", {{"3", 31}, {"13", -1}}}, {"value", "after"}},
         }},
        {"indexes",
         {{"Functions",
           {
               {{"key", "zeta"}, {"entries", {5}}},
               {{"key", "alpha"}, {"entries", {9, 0}}},
               {{"key", "mid"}, {"entries", json::array()}},
               {{"key", "spans"}, {"entries", {8, 9}}},
               {{"key", "twice"}, {"entries", {2, 2}}},
           }}}},
    };
}

// Builds a zero-filled field array and sets the given index/value pairs. Callers keep the indexes
// below kRecordIntegers.
std::array<std::int32_t, kRecordIntegers> fields_with(std::initializer_list<std::pair<int, int>> values) {
    std::array<std::int32_t, kRecordIntegers> fields{};
    for (auto [index, value] : values) fields[static_cast<std::size_t>(index)] = value;
    return fields;
}

// Written with 7 in field 4 and 99, 98 in fields 12 and 13. It reads back with 0 in field 4, the
// text length of "k=some text" (1 + 1 + 9 = 11) in field 12 and the key length 1 in field 13.
const Expected kEntry0{{0, 1, 2, 20, 0, 0, 12, 83, 0, 2, 40, 17, 11, 1}, "k", "some text"};
// A key without a value: the text is the key alone, so fields 12 and 13 are both 4.
const Expected kEntry2{fields_with({{3, 10}, {12, 4}, {13, 4}}), "main", std::nullopt};
// 2500 characters stored over three records read back as one value, with the whole length in field
// 12.
const Expected kEntry5{fields_with({{3, 7}, {12, 2500}}), std::nullopt, kLong2500};
const Expected kEntry8{fields_with({}), std::nullopt, std::nullopt};  // span 11: an all-zero slot
// Written with -1 in field 13; it reads back with 0 there because the entry has no key.
const Expected kEntry9{fields_with({{3, 31}, {12, 5}}), std::nullopt, "after"};

// Slot N of a whole-dataset read is entry N, even though the dataset holds 31 records. Entry 4
// (key "a=b", value "") has the text "a=b=", length 4 with key length 3, and reads back with an
// empty value rather than none.
const std::vector<Expected> kRoundTripEntries = {
    kEntry0,
    {fields_with({{1, 1}, {3, 13}, {5, 1}, {12, 7}}), std::nullopt, "stdio.h"},
    kEntry2,
    {fields_with({{3, 5}}), std::nullopt, std::nullopt},
    {fields_with({{3, 6}, {12, 4}, {13, 3}}), "a=b", ""},
    kEntry5,
    {fields_with({{3, 8}, {12, 1}}), std::nullopt, "v"},
    {fields_with({{3, 9}, {12, 10000}, {13, 9998}}), kKey9998, "x"},
    kEntry8,
    kEntry9,
};

// ---------------------------------------------------------------- layout

// The object tree, the header attributes and the key references as HDF5's
// own dump tool sees them.
TEST(WriterLayout, ObjectTreeHeadersAndReferencesAreExactlyTheFixedLayout) {
    // Two one-record entries and two keys that select them in opposite orders. This is small
    // enough to compare the whole h5dump -A output (headers, types and attributes, no dataset
    // data) byte for byte.
    const std::string path = write_glh_fixture(one_library(
        "glq", {{"name", "src/main.c"},
                {"entries", {{{"fields", {{"3", 20}}}, {"value", "v1"}}, {{"fields", {{"3", 13}}}, {"value", "v2"}}}},
                {"indexes",
                 {{"Functions", {{{"key", "main"}, {"entries", {0, 1}}}, {{"key", "back"}, {"entries", {1, 0}}}}}}}}));
    std::string dump = command_output("h5dump -A '" + path + "'");
    dump.erase(0, dump.find('\n') + 1);  // the first line names the path

    // The record type appears twice in the dump at different depths. h5dump indents by nesting, so
    // the two copies differ only in leading spaces, and each must match exactly. STRSIZE 1001 is
    // the 1000 characters a record holds plus the null terminator.
    const std::string record_type = R"(H5T_COMPOUND {
               H5T_ARRAY { [14] H5T_STD_I32LE } "fields";
               H5T_STRING {
                  STRSIZE 1001;
                  STRPAD H5T_STR_NULLTERM;
                  CSET H5T_CSET_ASCII;
                  CTYPE H5T_C_S1;
               } "name";
            })";
    const std::string reference_type = R"(H5T_COMPOUND {
                                 H5T_ARRAY { [14] H5T_STD_I32LE } "fields";
                                 H5T_STRING {
                                    STRSIZE 1001;
                                    STRPAD H5T_STR_NULLTERM;
                                    CSET H5T_CSET_ASCII;
                                    CTYPE H5T_C_S1;
                                 } "name";
                           })";
    // h5dump lists attributes by name, so "back" comes before "main" although it was written after
    // it. "main" selects {0, 1}, a contiguous ascending run, which is stored as the block (0)-(1).
    // "back" selects {1, 0}, which is stored as two points in that order. The library "src/main.c"
    // becomes the group "src\main.c", and the tag "glq" becomes the group "GLQ_Repository".
    EXPECT_EQ(dump, R"(GROUP "/" {
   ATTRIBUTE "File_Header" {
      DATATYPE  H5T_STD_I32LE
      DATASPACE  SIMPLE { ( 3 ) / ( 3 ) }
      DATA {
      (0): 0, 14, 1001
      }
   }
   GROUP "GLQ_Repository" {
      ATTRIBUTE "Repository_Header" {
         DATATYPE  H5T_STD_I32LE
         DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
         DATA {
         (0): 0, 6
         }
      }
      GROUP "src\main.c" {
         ATTRIBUTE "Library_Header" {
            DATATYPE  H5T_STD_I32LE
            DATASPACE  SIMPLE { ( 8 ) / ( 8 ) }
            DATA {
            (0): 2, 0, 0, 0, 0, 0, 2, 0
            }
         }
         DATASET "GL_Records" {
            DATATYPE  )" +
                        record_type + R"(
            DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
         }
         GROUP "Index" {
            GROUP "Functions" {
               GROUP "By_Name" {
                  ATTRIBUTE "back" {
                     DATATYPE  H5T_REFERENCE { H5T_STD_REF_DSETREG }
                     DATASPACE  SIMPLE { ( 1 ) / ( 1 ) }
                     DATA {
                        DATASET "/GLQ_Repository/src\main.c/GL_Records"{
                           REGION_TYPE POINT  (1), (0)
                              DATATYPE  )" +
                        reference_type + R"(
                           DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
                        }
                     }
                  }
                  ATTRIBUTE "main" {
                     DATATYPE  H5T_REFERENCE { H5T_STD_REF_DSETREG }
                     DATASPACE  SIMPLE { ( 1 ) / ( 1 ) }
                     DATA {
                        DATASET "/GLQ_Repository/src\main.c/GL_Records" {
                           REGION_TYPE BLOCK  (0)-(1)
                              DATATYPE  )" +
                        reference_type + R"(
                           DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
                        }
                     }
                  }
               }
            }
         }
      }
   }
}
}
)");
}

struct LayoutCase {
    // The value given to record_layout in the description, also used as the test name suffix.
    const char* layout;
    const char* type;  // the record type as h5ls describes it
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layout; }

class RecordLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RecordLayoutTest, StoredRecordTypeHasTheTwoMembersAtTheirOffsets) {
    // A library with no entries still gets a record dataset whose type can be listed.
    const std::string path = write_glh_fixture(
        {{"record_layout", GetParam().layout}, {"repositories", {{{"tag", "glt"}, {"libraries", {{{"name", "x"}}}}}}}});
    // h5ls takes the file and the object inside it as one path. The comparison runs from "Type:"
    // to the end of the listing, so nothing may follow the type.
    const std::string listing = command_output("h5ls -v '" + path + "/GLT_Repository/x/GL_Records'");
    const std::size_t begin = listing.find("Type:");
    ASSERT_NE(begin, std::string::npos) << listing;
    EXPECT_EQ(listing.substr(begin), GetParam().type);
}

// Native: 14 four-byte integers fill bytes 0 to 55, the 1001-byte name starts at 56 and ends at
// 1057, and the struct is padded to 1060, a multiple of 4. Packed: the name comes first and the
// integers follow at 1001 with no padding, 1001 + 56 = 1057.
INSTANTIATE_TEST_SUITE_P(Layouts, RecordLayoutTest,
                         ::testing::Values(LayoutCase{"native", R"(Type:      struct {
                   "fields"           +0    [14] native int
                   "name"             +56   1001-byte null-terminated ASCII string
               } 1060 bytes
)"},
                                           LayoutCase{"packed", R"(Type:      struct {
                   "name"             +0    1001-byte null-terminated ASCII string
                   "fields"           +1001 [14] native int
               } 1057 bytes
)"}),
                         [](const auto& info) { return std::string(info.param.layout); });

// Texts longer than one record are cut into pieces of 1000 characters; the
// head carries the span, continuation records only their piece's length.
TEST(WriterLayout, LongAndSpanningEntriesAreStoredAsPiecesOf1000) {
    const std::string path = write_glh_fixture(one_library("glq", round_trip_library()));
    // Read with h5dump rather than the reader, so the piece layout is checked on its own. The
    // doubled backslash is C++ escaping for the single backslash that replaces the library name's
    // slash.
    const std::vector<StoredRecord> records = stored_records(path, "/GLQ_Repository/src\\main.c/GL_Records");
    // 31 records; round_trip_library lists where each entry starts.
    ASSERT_EQ(records.size(), 31u);

    // Entry 5: 2500 characters in records 5 to 7.
    EXPECT_EQ(records[5].fields, std::vector<int>({0, 0, 0, 7, 3, 0, 0, 0, 0, 0, 0, 0, 1000, 0}));
    // A continuation record carries nothing but its piece length in field 12.
    EXPECT_EQ(records[6].fields, std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0}));
    EXPECT_EQ(records[7].fields, std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 500, 0}));
    EXPECT_EQ(records[5].text_length, 1000u);
    EXPECT_EQ(records[6].text_length, 1000u);
    EXPECT_EQ(records[7].text_length, 500u);
    // Entry 7: the longest text, ten records.
    EXPECT_EQ(records[9].fields[4], 10);
    EXPECT_EQ(records[9].fields[13], 9998);
    EXPECT_EQ(records[18].fields[12], 1000);
    // Entry 8: span 11 over 11 records, the text in the first three.
    EXPECT_EQ(records[19].fields[4], 11);
    EXPECT_EQ(records[21].fields[12], 500);
    // Records 22 to 29 are the padding of the forced 11 records: all fields 0 and no text.
    for (std::size_t r = 22; r < 30; ++r) {
        EXPECT_EQ(records[r].fields, std::vector<int>(kRecordIntegers, 0)) << "record " << r;
        EXPECT_EQ(records[r].text_length, 0u) << "record " << r;
    }
    // Entry 9 follows, 11 records after entry 8's head.
    EXPECT_EQ(records[30].fields[3], 31);
}

// ---------------------------------------------------------------- reading back

class RoundTripTest : public ::testing::TestWithParam<const char*> {
protected:
    // Adds the test's record layout to the description, so every round trip runs once per layout
    // and both layouts must read back the same.
    std::string write(json library) {
        json description = one_library("glq", std::move(library));
        description["record_layout"] = GetParam();
        return write_glh_fixture(description);
    }
};

TEST_P(RoundTripTest, EveryEntryReadsBackWithItsFieldsKeyAndValue) {
    const std::string path = write(round_trip_library());
    OpenLibrary open = open_library(path, "glq", 0, "src/main.c");
    ASSERT_TRUE(open.library);
    // 31 stored records but 10 entries: continuation and padding records count as in use but make
    // no entries.
    EXPECT_EQ(open.library->records_in_use, 31);
    EXPECT_EQ(open.library->entry_count, 10);

    auto records = glh_read_records(*open.library);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->kind, kListKindEverything);
    expect_slots(records->slots, kRoundTripEntries, "Everything");

    // Closing before the destructor lets the test check that reading left no HDF5 object open.
    open.close();
    EXPECT_EQ(open_hdf5_objects(), 0);
}

TEST_P(RoundTripTest, IndexKeysComeInCreationOrderWithTheirRecordsInSelectionOrder) {
    const std::string path = write(round_trip_library());
    OpenLibrary open = open_library(path, "glq", 0, "src/main.c");
    ASSERT_TRUE(open.library);

    auto index = glh_read_index(*open.library, kIndexFunctions, kListKindFunctions);
    ASSERT_TRUE(index);
    std::vector<std::string> keys;
    for (const auto& list : index->lists) {
        keys.push_back(list.name);
        EXPECT_EQ(list.kind, kListKindFunctions);
    }
    // Keys come back in the order written, not by name: "zeta" precedes "alpha".
    ASSERT_EQ(keys, std::vector<std::string>({"zeta", "alpha", "mid", "spans", "twice"}));
    expect_slots(index->lists[0].slots, {kEntry5}, "zeta");
    // "alpha" selects entries {9, 0} and gets them in that order, not sorted.
    expect_slots(index->lists[1].slots, {kEntry9, kEntry0}, "alpha");
    EXPECT_EQ(index->lists[2].length(), 0u) << "an empty selection reads as a list without slots";
    // Selecting entry 8 gives its all-zero slot, and the entry after it still reads whole.
    expect_slots(index->lists[3].slots, {kEntry8, kEntry9}, "spans");
    // A key may select the same entry twice, and it then gets that entry twice.
    expect_slots(index->lists[4].slots, {kEntry2, kEntry2}, "twice");

    open.close();
    EXPECT_EQ(open_hdf5_objects(), 0);
}

// Past eight attributes HDF5 keeps them in dense storage, where visiting in
// creation order needs the creation-order index. Keys written compact and
// untracked (in a version 1 object header, without creation order) are
// visited in the order of the header, which is the order written.
TEST_P(RoundTripTest, ManyKeysStayInCreationOrder) {
    json entries = json::array();
    json keys = json::array();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        entries.push_back({{"fields", {{"3", 20}}}, {"value", "entry " + std::to_string(i)}});
        // 17 and 40 share no factor, so (i * 17) % 40 reaches every number below 40 exactly once.
        // The names are therefore distinct and out of name order: key0, key17, key34, key11, and
        // so on.
        names.push_back("key" + std::to_string((i * 17) % 40));
        // Key i selects entry 39 - i, so the values read also show that each key got its own
        // selection.
        keys.push_back({{"key", names.back()}, {"entries", {39 - i}}});
    }
    for (const bool untracked : {false, true}) {
        SCOPED_TRACE(untracked ? "compact untracked" : "tracked");
        // Untracked storage is asked for with the object form, with the keys inside it; the plain
        // array gives the default, tracked storage.
        const json index = untracked ? json{{"keys", keys}, {"compact_untracked", true}} : keys;
        const std::string path = write({{"name", "lib"}, {"entries", entries}, {"indexes", {{"Functions", index}}}});
        OpenLibrary open = open_library(path, "glq", 0, "lib");
        ASSERT_TRUE(open.library);
        auto index_read = glh_read_index(*open.library, kIndexFunctions, kListKindFunctions);
        ASSERT_TRUE(index_read);
        ASSERT_EQ(index_read->count(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(index_read->lists[i].name, names[i]);
            ASSERT_EQ(index_read->lists[i].length(), 1u);
            EXPECT_EQ(index_read->lists[i].slots[0]->value, "entry " + std::to_string(39 - i));
        }
        // How the keys are kept, asked of HDF5 itself.
        GroupId keys_group(HDFGopen(open.library->group.get(), "Index/Functions/By_Name", GLH_HERE));
        ASSERT_TRUE(keys_group);
        H5O_info_t info;
        ASSERT_GE(H5Oget_info(keys_group.get(), &info), 0);
        PlistId created(H5Gget_create_plist(keys_group.get()));
        unsigned order = 0;
        ASSERT_GE(H5Pget_attr_creation_order(created.get(), &order), 0);
        // Tracked keys sit in a version 2 object header with creation order both tracked and
        // indexed. Untracked keys sit in a version 1 header with neither.
        EXPECT_EQ(info.hdr.version, untracked ? 1u : 2u);
        EXPECT_EQ(order, untracked ? 0u : static_cast<unsigned>(H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED));
    }
}

// The layout name becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Layouts, RoundTripTest, ::testing::Values("native", "packed"),
                         [](const auto& info) { return std::string(info.param); });

TEST(WriterReadBack, RawRecordsAreWrittenVerbatimAndSelectedByPosition) {
    const std::string name1000(1000, 'n');
    const std::string path = write_glh_fixture(one_library(
        "glq", {{"name", "raw"},
                {"raw_records",
                 {{{"fields", {0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 19, 4}}, {"name", "main=some text here"}},
                  {{"fields", {0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4}}, {"name", "main"}},
                  {{"fields", {{"3", 20}, {"12", 1000}}}, {"name", name1000}}}},
                {"indexes", {{"Functions", {{{"key", "last"}, {"records", {2, 0}}}}}}}}));
    OpenLibrary open = open_library(path, "glq", 0, "raw");
    ASSERT_TRUE(open.library);
    auto records = glh_read_records(*open.library);
    ASSERT_TRUE(records);
    // Raw records keep the fields 12 and 13 given, and the reader splits the text by them. Values
    // 19 and 4 split "main=some text here" into the key "main" and the value "some text here".
    // Values 4 and 4 give a key with no value. 1000 and 0 give a 1000-character value with no key.
    const Expected key_and_value{fields_with({{3, 20}, {12, 19}, {13, 4}}), "main", "some text here"};
    const Expected key_only{fields_with({{3, 20}, {12, 4}, {13, 4}}), "main", std::nullopt};
    const Expected full{fields_with({{3, 20}, {12, 1000}}), std::nullopt, name1000};
    expect_slots(records->slots, {key_and_value, key_only, full}, "Everything");
    auto index = glh_read_index(*open.library, kIndexFunctions, kListKindFunctions);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->count(), 1u);
    // Raw-record keys select record positions, so {2, 0} reads back the third record first.
    expect_slots(index->lists[0].slots, {full, key_and_value}, "last");
}

// Names and numbers: library names with '/' and '?', numbered and aliased
// repositories, explicit headers, DOC and DYN libraries, dictionaries.
TEST(WriterReadBack, RepositoriesAndLibrariesAreFoundByTheirNames) {
    // The tag "GLT" with set 2 writes the group GLT_Repository_2. "outer?inner" writes the nested
    // groups outer/inner, while "dir/file.c" writes the single group "dir\file.c". The DYN library
    // has no record dataset, only the workfile and coverage datasets named by the lists.
    const std::string path = write_glh_fixture({
        {"repositories",
         {
             {{"tag", "GLT"},
              {"set", 2},
              {"header", {7, 7, 1, 2}},
              {"libraries",
               {{{"name", "FileInformation"},
                 {"entries",
                  {{{"value", "set two"}}, {{"key", "a.c"}, {"value", "1"}}, {{"key", "b.c"}, {"value", "2"}}}},
                 {"indexes",
                  {{"Dictionary",
                    {{{"key", "SetName"}, {"entries", {0}}},
                     {{"key", "FilesInSetWithModnum"}, {"entries", {1, 2}}}}}}}}}}},
             {{"tag", "glk"},
              {"libraries",
               {{{"name", "outer?inner"}, {"header", {1, 0, 0, 0, 0, 0, 1, 0, 5}}, {"entries", {{{"value", "deep"}}}}},
                {{"name", "dir/file.c"}, {"entries", {{{"value", "slashes"}}}}}}}},
             {{"tag", "doc"}, {"libraries", {{{"name", "manual"}, {"entries", {{{"value", "page"}}}}}}}},
             {{"tag", "dyn"},
              {"libraries",
               {{{"name", "run"}, {"no_dataset", true}, {"workfiles", {"branch"}}, {"coverage", {"ter1", "noret"}}}}}},
         }},
    });

    glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
    ASSERT_TRUE(file);
    EXPECT_FALSE(glh_find_repository("glt", 0, file.get())) << "only set 2 was written";
    {
        glh_repository_ptr glt = glh_find_repository("glt", 2, file.get());
        ASSERT_TRUE(glt);
        EXPECT_EQ(glt->group_name, "GLT_Repository_2");
        // header_value comes from the written repository header; with none given, as for glk
        // below, it is 0.
        EXPECT_EQ(glt->header_value, 7);
        glh_library_ptr info = glh_open_library("FileInformation", glt.get());
        ASSERT_TRUE(info);
        // SetName selects entry 0, which has a value and no key, so only values are checked.
        auto set_name = glh_dictionary_lookup("SetName", *info);
        ASSERT_TRUE(set_name);
        EXPECT_EQ(set_name->values, std::vector<std::optional<std::string>>({"set two"}));
        auto modules = glh_dictionary_lookup("FilesInSetWithModnum", *info);
        ASSERT_TRUE(modules);
        EXPECT_EQ(modules->keys, std::vector<std::optional<std::string>>({"a.c", "b.c"}));
        EXPECT_EQ(modules->values, std::vector<std::optional<std::string>>({"1", "2"}));
        // A dictionary key that was never written gives no result.
        EXPECT_FALSE(glh_dictionary_lookup("FilesInSetWithLangCode", *info));
        glh_close_library(info);
        glh_close_repository(glt);
    }
    {
        // Looked up as "GLC", yet it holds the libraries written under the tag glk. The two tags
        // name the same GLC_Repository group (compare the RepositoryTwice refusal).
        glh_repository_ptr glc = glh_find_repository("GLC", 0, file.get());
        ASSERT_TRUE(glc);
        EXPECT_EQ(glc->header_value, 0);
        // Only top-level groups are listed. The nested library shows as "outer", and names come
        // back with the stored backslash.
        EXPECT_EQ(glh_find_library_names(*glc), std::vector<std::string>({"dir\\file.c", "outer"}));
        glh_library_ptr nested = glh_open_library("outer?inner", glc.get());
        ASSERT_TRUE(nested);
        // The name reads back with '/' where the lookup used '?'.
        EXPECT_EQ(nested->name, "outer/inner");
        // The library header here has nine values and the library still opens.
        EXPECT_EQ(nested->records_in_use, 1);
        auto deep = glh_read_records(*nested);
        ASSERT_TRUE(deep);
        // A value-only entry: field 12 is 4, the length of "deep", and every other field is 0.
        expect_slots(deep->slots, {{fields_with({{12, 4}}), std::nullopt, "deep"}}, "outer?inner");
        glh_close_library(nested);
        // The slash form of the name finds the group stored as "dir\file.c".
        glh_library_ptr slashes = glh_open_library("dir/file.c", glc.get());
        EXPECT_TRUE(slashes);
        glh_close_library(slashes);
        glh_close_repository(glc);
    }
    {
        glh_repository_ptr doc = glh_find_repository("doc", 0, file.get());
        ASSERT_TRUE(doc);
        glh_library_ptr manual = glh_open_library("manual", doc.get());
        ASSERT_TRUE(manual);
        auto pages = glh_read_records(*manual);
        ASSERT_TRUE(pages);
        expect_slots(pages->slots, {{fields_with({{12, 4}}), std::nullopt, "page"}}, "Document");
        glh_close_library(manual);
        glh_close_repository(doc);
    }
    {
        glh_repository_ptr dyn = glh_find_repository("dyn", 0, file.get());
        ASSERT_TRUE(dyn);
        glh_library_ptr run = glh_open_library("run", dyn.get());
        ASSERT_TRUE(run);
        // no_dataset leaves the library without a record dataset, yet the library opens.
        EXPECT_FALSE(run->records);
        std::vector<bool> workfiles;
        for (const auto& dataset : run->workfile_datasets) workfiles.push_back(dataset.valid());
        std::vector<bool> coverage;
        for (const auto& dataset : run->coverage_datasets) coverage.push_back(dataset.valid());
        // The workfile slots hold four datasets and the coverage slots eleven. The one workfile
        // name fills the first workfile slot, and the two coverage names fill the first and last
        // coverage slots; the other slots stay invalid.
        EXPECT_EQ(workfiles, std::vector<bool>({true, false, false, false}));
        EXPECT_EQ(coverage,
                  std::vector<bool>({true, false, false, false, false, false, false, false, false, false, true}));
        glh_close_library(run);
        glh_close_repository(dyn);
    }
    // Libraries and repositories are closed before the file, as in OpenLibrary::close.
    glh_close_file(file);
    EXPECT_EQ(open_hdf5_objects(), 0);
}

TEST(WriterReadBack, FurtherDatasetsAndNamedTypesHoldWhatKeysWithATargetSelect) {
    // Each further dataset chooses its compound members. "Fields" holds one record with nothing
    // set, and "Name" holds one record with only a name.
    const json both = {{"name", "Both"}, {"records", json::array({{{"name", "b0"}}, {{"name", "b1"}}})}};
    const json fields_only = {{"name", "Fields"}, {"members", {"fields"}}, {"records", json::array({json::object()})}};
    const json name_only = {{"name", "Name"}, {"members", {"name"}}, {"records", json::array({{{"name", "n0"}}})}};
    // A key's target names the dataset or named type its reference points to. "GL_Records" is the
    // library's own record dataset, which here holds the single entry.
    const json keys = json::array({{{"key", "both"}, {"target", "Both"}, {"records", {1, 0}}},
                                   {{"key", "type"}, {"target", "T"}, {"records", {0}}},
                                   {{"key", "own"}, {"target", "GL_Records"}, {"records", {0}}}});
    const std::string path = write_glh_fixture(one_library("glq", {{"name", "lib"},
                                                                   {"entries", json::array({{{"value", "own"}}})},
                                                                   {"datasets", {both, fields_only, name_only}},
                                                                   {"named_types", {"T"}},
                                                                   {"indexes", {{"Functions", keys}}}}));
    // Opened with the HDF5 wrappers rather than glh_open_file, since only the stored objects are
    // checked.
    FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
    ASSERT_TRUE(file);
    GroupId library(HDFGopen(file.get(), "GLQ_Repository/lib", GLH_HERE));
    ASSERT_TRUE(library);
    // Each dataset's type holds the members asked for.
    const struct {
        const char* dataset;
        bool fields;
        bool name;
    } datasets[] = {{"Both", true, true}, {"Fields", true, false}, {"Name", false, true}};
    for (const auto& d : datasets) {
        SCOPED_TRACE(d.dataset);
        DatasetId dataset(HDFDopen(library.get(), d.dataset, GLH_HERE));
        ASSERT_TRUE(dataset);
        DatatypeId type(HDFDget_type(dataset.get(), GLH_HERE));
        // The member index lookup gives a negative value for a member the type lacks.
        EXPECT_EQ(HDFTget_member_index(type.get(), "fields", GLH_HERE) >= 0, d.fields);
        EXPECT_EQ(HDFTget_member_index(type.get(), "name", GLH_HERE) >= 0, d.name);
    }
    // The keys name what their target says.
    GroupId key_group(HDFGopen(library.get(), "Index/Functions/By_Name", GLH_HERE));
    ASSERT_TRUE(key_group);
    const struct {
        const char* key;
        H5I_type_t kind;
        hssize_t selected;
    } references[] = {{"both", H5I_DATASET, 2}, {"type", H5I_DATATYPE, 1}, {"own", H5I_DATASET, 1}};
    for (const auto& r : references) {
        SCOPED_TRACE(r.key);
        AttributeId attribute(HDFAopen(key_group.get(), r.key, GLH_HERE));
        hdset_reg_ref_t reference;
        HDF_alloc_hdset_reg_ref_t(reference);
        ASSERT_GE(HDFAreadStdRefDsetreg(attribute.get(), &reference, GLH_HERE), 0);
        // Dereferencing gives an object id whose HDF5 type tells a dataset from a named datatype.
        ObjectId target(HDFRdereferenceDatasetRegion(attribute.get(), &reference, GLH_HERE));
        EXPECT_EQ(HDFIget_type(target.get(), GLH_HERE), r.kind);
        if (r.kind == H5I_DATASET) {
            DataspaceId region(HDFRget_region(attribute.get(), &reference, GLH_HERE));
            EXPECT_EQ(HDFSget_select_npoints(region.get(), GLH_HERE), r.selected);
        }
    }
}

// ---------------------------------------------------------------- damage

// How far a read gets in a damaged file.
enum class Outcome {
    // The outcomes are ordered by how far opening gets; the damage test tries the stages in this
    // order.
    file_refused,     // glh_open_file gives none
    library_refused,  // glh_open_library gives none
    records_refused,  // glh_read_records gives none
    index_refused,    // glh_read_index("Functions") gives none
    all_read,         // everything reads
};

void PrintTo(Outcome outcome, std::ostream* os) {
    // Indexed by the enum's value, so the names must stay in the enum's order.
    static const char* const kNames[] = {"file_refused", "library_refused", "records_refused", "index_refused",
                                         "all_read"};
    *os << kNames[static_cast<int>(outcome)];
}

struct DamageCase {
    const char* name;
    std::function<void(json&)> damage;  // applied to a sound description
    Outcome outcome;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Two one-record entries and a key selecting both in order. Every damage case starts from this
// description, and it must read whole when left alone.
json sound_description() {
    return one_library(
        "glq", {{"name", "lib"},
                {"entries", {{{"fields", {{"3", 20}}}, {"value", "one"}}, {{"fields", {{"3", 20}}}, {"value", "two"}}}},
                {"indexes", {{"Functions", {{{"key", "f"}, {"entries", {0, 1}}}}}}}});
}

// operator[] on a non-const json adds null members for missing names, so this is only used on
// descriptions that already have a first library.
json& library_of(json& description) { return description["repositories"][0]["libraries"][0]; }

// Two records, the second carrying text, under a span of 5.
void run_past_the_end(json& entry) { entry.update({{"value", std::string(1500, 'p')}, {"span", 5}, {"records", 2}}); }

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, ReaderFailsWhereTheDamageIs) {
    json description = sound_description();
    // The damage is applied to the description, so the writer itself produces the damaged file.
    GetParam().damage(description);
    const std::string path = write_glh_fixture(description);

    // Starts at all_read and is lowered at the first stage that fails; later stages are not tried.
    Outcome reached = Outcome::all_read;
    {
        OpenLibrary open = open_library(path, "glq", 0, "lib");
        if (!open.file) {
            reached = Outcome::file_refused;
        } else if (!open.library) {
            // A missing library must not come from a missing repository.
            ASSERT_TRUE(open.repository);
            reached = Outcome::library_refused;
        } else if (!glh_read_records(*open.library)) {
            reached = Outcome::records_refused;
        } else if (!glh_read_index(*open.library, kIndexFunctions, kListKindFunctions)) {
            reached = Outcome::index_refused;
        }
    }
    EXPECT_EQ(reached, GetParam().outcome);
    // Checked after the inner block, so by now the OpenLibrary has been closed and open objects
    // can be counted.
    EXPECT_EQ(open_hdf5_objects(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamageTest,
    ::testing::Values(
        DamageCase{"Sound", [](json&) {}, Outcome::all_read},
        DamageCase{"FileHeaderWithAnyFirstElementAndMoreElements",
                   [](json& d) {
                       // -5 as the first value and two extra values still read. Changing the
                       // second or third value is refused in the next cases.
                       d["file_header"] = {-5, 14, 1001, 9, 9};
                   },
                   Outcome::all_read},
        DamageCase{"FileHeaderWrongTextSize",
                   [](json& d) {
                       // 1000 instead of 1001.
                       d["file_header"] = {0, 14, 1000};
                   },
                   Outcome::file_refused},
        DamageCase{"FileHeaderWrongIntegerCount",
                   [](json& d) {
                       // 13 instead of 14.
                       d["file_header"] = {0, 13, 1001};
                   },
                   Outcome::file_refused},
        DamageCase{"FileHeaderMissing", [](json& d) { d["file_header"] = nullptr; }, Outcome::file_refused},
        DamageCase{"RepositoryHeaderMissing", [](json& d) { d["repositories"][0]["header"] = nullptr; },
                   Outcome::all_read},
        DamageCase{"LibraryHeaderMissing", [](json& d) { library_of(d)["header"] = nullptr; },
                   Outcome::library_refused},
        DamageCase{"RecordDatasetMissing",
                   [](json& d) {
                       // Keys need a record dataset (see the KeyWithoutDataset refusal), so the
                       // index is removed, and the entries are emptied along with it.
                       library_of(d)["no_dataset"] = true;
                       library_of(d)["entries"] = json::array();
                       library_of(d).erase("indexes");
                   },
                   Outcome::library_refused},
        // The reader stops once every counted slot is filled, so the entry
        // that runs past the end needs a counted record of its own (a
        // continuation carrying text) to be reached at all.
        DamageCase{"LastEntryRunsPastTheEnd",
                   [](json& d) {
                       // Entry 1 now writes two records, the second with 500 characters, under a
                       // span of 5 that runs three records past the end.
                       run_past_the_end(library_of(d)["entries"][1]);
                       // Unlike the computed header of HeaderCountsDifferAndAnEntryRunsPastTheEnd,
                       // both counts here are 3. The library then opens, and the damage shows only
                       // when the records are read.
                       library_of(d)["header"] = {3, 0, 0, 0, 0, 0, 3, 0};
                   },
                   Outcome::records_refused},
        DamageCase{"LastEntryWithoutCountedRecordIsNeverReached",
                   [](json& d) {
                       // A span of 5 over one record. The header counts two records, and both are
                       // filled by the time entry 1's head is read, so the span is never followed.
                       library_of(d)["entries"][1].update({{"span", 5}, {"records", 1}});
                   },
                   Outcome::all_read},
        // The computed header counts 3 records and 2 entries.
        DamageCase{"HeaderCountsDifferAndAnEntryRunsPastTheEnd",
                   [](json& d) { run_past_the_end(library_of(d)["entries"][1]); }, Outcome::library_refused},
        DamageCase{"HeaderCountsDifferOverSoundRecords",
                   [](json& d) { library_of(d)["header"] = {2, 0, 0, 0, 0, 0, 1, 0}; }, Outcome::all_read},
        DamageCase{"UnreadableKey",
                   [](json& d) {
                       // One unreadable key among sound ones refuses the whole index, not just
                       // that key.
                       library_of(d)["indexes"]["Functions"].push_back({{"key", "bad"}, {"damage", "unreadable"}});
                   },
                   Outcome::index_refused},
        DamageCase{"IndexGroupMissing", [](json& d) { library_of(d).erase("indexes"); }, Outcome::index_refused},
        DamageCase{"IndexWithoutKeys", [](json& d) { library_of(d)["indexes"]["Functions"] = json::array(); },
                   Outcome::index_refused},
        DamageCase{"OtherIndexOnly",
                   [](json& d) {
                       // Only an Includes index exists, so the Functions index the test reads is
                       // missing.
                       library_of(d)["indexes"] = {{"Includes", {{{"key", "i"}, {"entries", {0}}}}}};
                   },
                   Outcome::index_refused}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriterDamage, WrongFileHeaderIsReportedInTheErrorList) {
    json description = sound_description();
    // The same header as FileHeaderWrongTextSize, checked here for its message.
    description["file_header"] = {0, 14, 1000};
    const std::string path = write_glh_fixture(description);
    // The error list keeps messages from earlier tests, so the check counts from its size before
    // the call: exactly one message must be added.
    const std::size_t messages_before = glh_error_list().size();
    EXPECT_FALSE(glh_open_file(path.c_str(), "READ_ONLY"));
    ASSERT_EQ(glh_error_list().size(), messages_before + 1);
    EXPECT_EQ(glh_error_list().back(), "Invalid GLB Record size in file header");
}

TEST(WriterDamage, SpanAboveTenGivesAnAllZeroSlotAndTheNextEntryAfterIt) {
    // Entry 1 has 1500 characters, which is two pieces, forced to 11 records. It reads as the
    // all-zero slot, and entry 2 after it reads whole.
    const std::string path = write_glh_fixture(one_library(
        "glq", {{"name", "lib"},
                {"entries",
                 {{{"fields", {{"3", 20}}}, {"value", "before"}},
                  {{"fields", {{"3", 20}}}, {"value", std::string(1500, 's')}, {"span", 11}, {"records", 11}},
                  {{"fields", {{"3", 21}}}, {"value", "after"}}}}}));
    OpenLibrary open = open_library(path, "glq", 0, "lib");
    ASSERT_TRUE(open.library);
    auto records = glh_read_records(*open.library);
    ASSERT_TRUE(records);
    // "before" and "after" carry their lengths, 6 and 5, in field 12.
    expect_slots(records->slots,
                 {{fields_with({{3, 20}, {12, 6}}), std::nullopt, "before"},
                  kEntry8,
                  {fields_with({{3, 21}, {12, 5}}), std::nullopt, "after"}},
                 "Everything");
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    json description;
    const char* message;  // the start of the writer's message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class WriterRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WriterRefusalTest, BadDescriptionIsRefusedWithItsPathAndWritesNothing) {
    const std::string path = glh_fixture_path("refused");
    std::string error;
    EXPECT_FALSE(write_glh_file(GetParam().description, path, &error));
    // rfind(message, 0) finds the message only at position 0, so this checks that the error starts
    // with the expected text; the rest of the error is not compared.
    EXPECT_EQ(error.rfind(GetParam().message, 0), 0u) << error;
    // A refused description leaves no file at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(open_hdf5_objects(), 0);
}

// Same as one_library with the tag glq, for cases that vary only the library.
json library_description(json library) { return one_library("glq", std::move(library)); }

INSTANTIATE_TEST_SUITE_P(
    Refusals, WriterRefusalTest,
    ::testing::Values(
        RefusalCase{"NotAnObject", json::array(), "(top level): expected an object"},
        RefusalCase{"UnknownMember", {{"repository", json::array()}}, "(top level): unknown member \"repository\""},
        RefusalCase{"UnknownLayout", {{"record_layout", "wide"}}, "record_layout: expected"},
        RefusalCase{"HeaderNotIntegers", {{"file_header", {0, "14"}}}, "file_header[1]: expected an integer"},
        RefusalCase{
            "HeaderOutOfRange", {{"file_header", {0, 14, 3000000000LL}}}, "file_header[2]: integer out of range"},
        RefusalCase{"UnknownTag", {{"repositories", {{{"tag", "gl"}}}}}, "repositories[0].tag: \"gl\" names no"},
        RefusalCase{"RepositoryTwice",
                    {{"repositories", {{{"tag", "glc"}}, {{"tag", "GLK"}, {"set", 0}}}}},
                    "repositories[1]: repository group GLC_Repository is written twice"},
        RefusalCase{"LibraryTwice",
                    {{"repositories", {{{"tag", "glq"}, {"libraries", {{{"name", "a/b"}}, {{"name", "a\\b"}}}}}}}},
                    "repositories[0].libraries[1].name: library group \"a\\b\" is written twice"},
        RefusalCase{"LibraryNameWithEmptyPart", library_description({{"name", "a??b"}}),
                    "repositories[0].libraries[0].name: \"a??b\" gives the group name"},
        RefusalCase{"TooManyFields",
                    library_description({{"name", "a"},
                                         {"entries",
                                          {{{"fields", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}}}}),
                    "repositories[0].libraries[0].entries[0].fields: at most 14 fields"},
        RefusalCase{"FieldNumberOutOfRange",
                    library_description({{"name", "a"}, {"entries", {{{"fields", {{"14", 1}}}}}}}),
                    "repositories[0].libraries[0].entries[0].fields: field number \"14\""},
        RefusalCase{
            "TextTooLong",
            library_description({{"name", "a"}, {"entries", {{{"key", "k"}, {"value", std::string(9999, 'v')}}}}}),
            "repositories[0].libraries[0].entries[0]: the entry's text"},
        RefusalCase{"ForcedRecordsBelowOne", library_description({{"name", "a"}, {"entries", {{{"records", 0}}}}}),
                    "repositories[0].libraries[0].entries[0].records: must be from 1"},
        RefusalCase{"EntriesAndRawRecords",
                    library_description({{"name", "a"}, {"entries", json::array()}, {"raw_records", json::array()}}),
                    "repositories[0].libraries[0]: give either"},
        RefusalCase{"RawNameTooLong",
                    library_description({{"name", "a"}, {"raw_records", {{{"name", std::string(1001, 'n')}}}}}),
                    "repositories[0].libraries[0].raw_records[0].name: a record holds at most 1000"},
        RefusalCase{"KeySelectsMissingEntry",
                    library_description({{"name", "a"},
                                         {"entries", {{{"value", "x"}}}},
                                         {"indexes", {{"Functions", {{{"key", "f"}, {"entries", {0, 1}}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0].entries[1]: 1 is past the last of 1 entries"},
        RefusalCase{"KeySelectsMissingRecord",
                    library_description({{"name", "a"},
                                         {"raw_records", {{{"name", "x"}}}},
                                         {"indexes", {{"Functions", {{{"key", "f"}, {"records", {1}}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0].records[0]: 1 is past the last of 1 records"},
        RefusalCase{
            "KeyTwice",
            library_description(
                {{"name", "a"},
                 {"entries", {{{"value", "x"}}}},
                 {"indexes", {{"Functions", {{{"key", "f"}, {"entries", {0}}}, {{"key", "f"}, {"entries", {0}}}}}}}}),
            "repositories[0].libraries[0].indexes.Functions[1].key: key \"f\" written twice"},
        RefusalCase{"KeyWithoutSelection",
                    library_description({{"name", "a"}, {"indexes", {{"Functions", {{{"key", "f"}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0]: missing member"},
        RefusalCase{"KeyWithoutDataset",
                    library_description({{"name", "a"},
                                         {"no_dataset", true},
                                         {"indexes", {{"Functions", {{{"key", "f"}, {"records", json::array()}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0]: the library has no record dataset"},
        RefusalCase{"DatasetNameTaken",
                    library_description({{"name", "a"}, {"datasets", {{{"name", "Index"}}}}}),
                    "repositories[0].libraries[0].datasets[0].name: \"Index\" is taken"},
        RefusalCase{"NamedTypeLikeADataset",
                    library_description({{"name", "a"}, {"datasets", {{{"name", "D"}}}}, {"named_types", {"D"}}}),
                    "repositories[0].libraries[0].named_types[0]: \"D\" is taken"},
        RefusalCase{"DatasetMemberUnknown",
                    library_description(
                        {{"name", "a"}, {"datasets", {{{"name", "D"}, {"members", {"fields", "id"}}}}}}),
                    "repositories[0].libraries[0].datasets[0].members[1]: expected \"fields\" or \"name\""},
        RefusalCase{"DatasetWithoutMembers",
                    library_description({{"name", "a"}, {"datasets", {{{"name", "D"}, {"members", json::array()}}}}}),
                    "repositories[0].libraries[0].datasets[0].members: a dataset needs at least one member"},
        RefusalCase{"TargetMissing",
                    library_description(
                        {{"name", "a"},
                         {"indexes", {{"Functions", {{{"key", "f"}, {"target", "D"}, {"records", {0}}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0].target: \"D\" names nothing in the library"},
        RefusalCase{"TargetSelectedByEntries",
                    library_description(
                        {{"name", "a"},
                         {"entries", {{{"value", "x"}}}},
                         {"named_types", {"T"}},
                         {"indexes", {{"Functions", {{{"key", "f"}, {"target", "T"}, {"entries", {0}}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0].entries: a key with a target selects"},
        RefusalCase{"TargetRecordMissing",
                    library_description(
                        {{"name", "a"},
                         {"datasets", {{{"name", "D"}, {"records", {{{"name", "x"}}}}}}},
                         {"indexes", {{"Functions", {{{"key", "f"}, {"target", "D"}, {"records", {1}}}}}}}}),
                    "repositories[0].libraries[0].indexes.Functions[0].records[0]: 1 is past the last of 1 records"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriterRefusal, UnwritablePathIsRefused) {
    std::string error;
    // The directory does not exist, so the file cannot be created; the message is compared whole.
    EXPECT_FALSE(write_glh_file(sound_description(), "/nonexistent-directory/x.glh", &error));
    EXPECT_EQ(error, "cannot create /nonexistent-directory/x.glh");
    EXPECT_EQ(open_hdf5_objects(), 0);
}

// Writing does not disturb files the caller has open, and leaves nothing
// open itself.
TEST(WriterHandles, WritingWhileAnotherFileIsOpenLeavesItUsable) {
    // The first file stays open through the second write. The number of open HDF5 objects must be
    // the same afterwards, and the open library must still read.
    const std::string first = write_glh_fixture(sound_description());
    OpenLibrary open = open_library(first, "glq", 0, "lib");
    ASSERT_TRUE(open.library);
    const int before = open_hdf5_objects();
    write_glh_fixture(sound_description());
    EXPECT_EQ(open_hdf5_objects(), before);
    auto records = glh_read_records(*open.library);
    ASSERT_TRUE(records);
    // slots[1] holds the second entry of the sound description, "two".
    EXPECT_EQ(records->slots[1]->value, "two");
    open.close();
    EXPECT_EQ(open_hdf5_objects(), 0);
}

// The fixture helper stops a test whose description cannot be written and
// says why.
TEST(GlhFixture, WriterErrorFailsTheTestWithTheWritersMessage) {
    // EXPECT_FATAL_FAILURE passes only if the block reports a fatal failure whose message contains
    // the given text, here the full refusal message for the tag "gl". The catch keeps any
    // exception thrown after the failure inside the block.
    EXPECT_FATAL_FAILURE(
        {
            try {
                write_glh_fixture(json{{"repositories", {{{"tag", "gl"}}}}});
            } catch (...) {
            }
        },
        "repositories[0].tag: \"gl\" names no repository type");
}

}  // namespace
