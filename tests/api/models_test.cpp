// Models and levels: the model walk, the model at analysis, the level
// descriptions, and a violation's level in and membership of a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "entry_points_fixture.h"
#include "glh/reader_mutex.h"
#include "glh_fixture.h"
#include "glh_reader.h"
#include "glhreader.h"

using namespace glh::test;
using nlohmann::json;

namespace {

// A catalogue library: one entry per (kind, value); no value: an entry
// without a value text.
using Entries = std::vector<std::pair<int, std::optional<std::string>>>;

// Builds the JSON of one catalogue library from (kind, value) pairs. Each pair becomes an entry
// whose field "3" holds the kind. A value is set only when the optional holds one, so
// `std::nullopt` gives an entry without a value text, which the tests use to check that such
// entries are skipped.
json catalogue_library(const std::string& name, const Entries& values) {
    json entries = json::array();
    for (const auto& [kind, value] : values) {
        json entry = {{"fields", {{"3", kind}}}};
        if (value) entry["value"] = *value;
        entries.push_back(entry);
    }
    return {{"name", name}, {"entries", entries}};
}

// Gives every value the same kind. For example, `of_kind(80, "L", {"a", std::nullopt})` makes
// library "L" with two kind-80 entries, the second with no value.
json of_kind(int kind, const std::string& library, const std::vector<std::optional<std::string>>& values) {
    Entries entries;
    for (const auto& value : values) entries.emplace_back(kind, value);
    return catalogue_library(library, entries);
}

// Model names or level description lines (kind 80).
json names(const std::string& library, const std::vector<std::optional<std::string>>& values) {
    return of_kind(80, library, values);
}

// Models at analysis (kind 31).
json at_analysis(const std::string& library, const std::vector<std::optional<std::string>>& values) {
    return of_kind(31, library, values);
}

// Files of the set, for the language of the set being read.
const std::vector<FileSpec> kFiles = {{"a.c", 1, 2}, {"b.cpp", 2, 6}, {"c.java", 3, 13}, {"d.f", 4, 1}};

// A GLH file whose GLQ repository holds these catalogue libraries.
std::string file_with(const std::vector<json>& libraries) {
    // Every file written here has the same set "set1" over kFiles, in both the GLT file
    // information and the GLC set files, so only the GLQ libraries differ between tests. Set names
    // such as "a.c" or "unknown.c" passed to init_for_file are then read against this one file.
    return write_glh_fixture(glh_description({repository("glt", {file_information_library("set1", kFiles)}),
                                              repository("glc", {set_files_library("set1", kFiles)}),
                                              repository("glq", libraries)}));
}

// Returns an empty list when read_first_model gives anything but 1. The cap of 100 names turns a
// walk that never ends into a failed comparison instead of a hung test.
std::vector<std::string> walk_models(glh::Reader& reader) {
    std::vector<std::string> walked;
    char name[GLHREADER_MODEL_NAME_SIZE];
    if (reader.read_first_model(name) != 1) return walked;
    walked.push_back(name);
    while (walked.size() < 100 && reader.read_next_model(name) == 1) walked.push_back(name);
    return walked;
}

using Slots = std::array<std::string, 4>;

// Copies slots 0 to 3 into std::strings so that whole slot sets can be compared with EXPECT_EQ and
// printed on failure.
Slots slots_of(const char (&slots)[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE]) {
    return {slots[0], slots[1], slots[2], slots[3]};
}

// The buffer starts zeroed. A slot passed in non-empty keeps its text when no line describes it
// (see SlotsPassedNonEmptyKeepTheirText), so zeroing makes each slot take either its description
// or its default.
Slots descriptions_for(glh::Reader& reader, const char* model) {
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    reader.get_level_descriptions_for_model(model, &slots[0][0]);
    return slots_of(slots);
}

// What an empty slot receives when no description line of the model fills it. The slot order
// follows the letters M, C, I, O, as the description tests below show.
const Slots kDefaultSlots = {"Mandatory", "Checking", "Informational", "Optional"};

// Only the model text and the default level vary. All other fields are fixed, so the level and
// membership answers below depend on these two alone.
violation_record record_with(const char* model_text, int default_level) {
    violation_record v{"1 S", "", "", "a.c", "1", model_text, default_level, 0};
    return v;
}

// try_lock succeeds only while no other owner holds the reader mutex. It is unlocked at once, so
// the check leaves the mutex as it found it. Tests call this last to show that no path, including
// the failing ones, left the mutex held.
bool mutex_is_free() {
    if (!glh::reader_mutex().try_lock()) return false;
    glh::reader_mutex().unlock();
    return true;
}

}  // namespace

// The C library comes first in the file, yet the walk hands out the C++ names first, then C, then
// general. The nullopt C entry gives no name. Quotes and surrounding blanks are stripped on the
// way out. The general library's kind-31 and kind-81 entries are skipped. "MISRA-C:2004" appears
// twice because repeats are kept.
TEST(Models, WalkListsCppThenCThenGeneralNamesUnquotedWithRepeats) {
    glh::Reader reader;
    const std::string path = file_with({
        names("$$VANT_C_MODELS$$", {"MISRA-C:2004", std::nullopt}),
        names("$$VANT_CPP_MODELS$$", {"MISRA-C:2004", " \t\"MISRA-C++:2008\"  "}),
        catalogue_library("$$VANT_MODELS$$", {{31, "not a name"}, {80, "JSF"}, {81, "not a name"}}),
    });
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
    const std::vector<std::string> expected = {"MISRA-C:2004", "MISRA-C++:2008", "MISRA-C:2004", "JSF"};
    EXPECT_EQ(walk_models(reader), expected);
    // Once the walk has ended, read_next_model returns 0 and leaves the buffer as it was.
    char name[GLHREADER_MODEL_NAME_SIZE] = "unchanged";
    EXPECT_EQ(reader.read_next_model(name), 0);
    EXPECT_STREQ(name, "unchanged");
    // The list is kept as stored and walked again without the file.
    EXPECT_EQ(reader.model_list()[1], " \t\"MISRA-C++:2008\"  ");
    // Deleting the file before the second walk shows that the walk is served from the list held in
    // memory.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(walk_models(reader), expected);
    EXPECT_TRUE(mutex_is_free());
}

// A kind-31 entry is a model at analysis, so the general library here contributes no name, and
// only the C library's "C one" is walked.
TEST(Models, EntriesOfOtherKindsAreNoModels) {
    glh::Reader reader;
    const std::string path =
        file_with({at_analysis("$$VANT_MODELS$$", {"MISRA-C:2004"}), names("$$VANT_C_MODELS$$", {"C one"})});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
    EXPECT_EQ(walk_models(reader), std::vector<std::string>{"C one"});
}

TEST(Models, NoneWithoutModelLibrariesOrWithoutAFile) {
    const std::string without_libraries = file_with({});
    // The three cases are a readable file without model libraries, a missing file and an empty
    // path. The result of init_for_file is ignored because the model calls must answer 0 whatever
    // it gave.
    for (const std::string& path : {without_libraries, std::string("/nonexistent.glh"), std::string()}) {
        SCOPED_TRACE(path);
        glh::Reader reader;
        reader.init_for_file(path.c_str(), "a.c");
        char name[GLHREADER_MODEL_NAME_SIZE] = "unchanged";
        EXPECT_EQ(reader.read_first_model(name), 0);
        EXPECT_EQ(reader.read_next_model(name), 0);
        EXPECT_STREQ(name, "unchanged");
    }
}

// After reset the list is empty and read_next_model gives 0. After a new init it still gives 0
// until read_first_model starts a walk, and that walk reads "three" from the second file rather
// than reusing the first file's names.
TEST(Models, ResetEndsTheWalkAndTheNextWalkReadsTheFileAgain) {
    glh::Reader reader;
    const std::string first = file_with({names("$$VANT_MODELS$$", {"one", "two"})});
    const std::string second = file_with({names("$$VANT_MODELS$$", {"three"})});
    ASSERT_EQ(reader.init_for_file(first.c_str(), "a.c"), 1);
    char name[GLHREADER_MODEL_NAME_SIZE];
    ASSERT_EQ(reader.read_first_model(name), 1);
    EXPECT_EQ(reader.reset(), 1);
    EXPECT_TRUE(reader.model_list().empty());
    EXPECT_EQ(reader.read_next_model(name), 0);
    ASSERT_EQ(reader.init_for_file(second.c_str(), "a.c"), 1);
    EXPECT_EQ(reader.read_next_model(name), 0);
    EXPECT_EQ(walk_models(reader), std::vector<std::string>{"three"});
}

// A null buffer is not an error: each call still returns 1 and moves the walk by one name, so the
// third call yields "three".
TEST(Models, NullBufferStillMovesTheWalk) {
    glh::Reader reader;
    const std::string path = file_with({names("$$VANT_MODELS$$", {"one", "two", "three"})});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
    char name[GLHREADER_MODEL_NAME_SIZE];
    ASSERT_EQ(reader.read_first_model(nullptr), 1);
    ASSERT_EQ(reader.read_next_model(nullptr), 1);
    ASSERT_EQ(reader.read_next_model(name), 1);
    EXPECT_STREQ(name, "three");
}

TEST(Models, LongNamesAreCutToTheDocumentedBuffer) {
    glh::Reader reader;
    const std::string long_name(400, 'm');
    // The walked name is quoted and the name at analysis is not. Both must come out as the first
    // GLHREADER_MODEL_NAME_SIZE - 1 characters, with the quotes stripped from the walked name.
    const std::string path = file_with({names("$$VANT_MODELS$$", {"\"" + long_name + "\""}),
                                        at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {long_name})});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
    // A canary after the documented size shows nothing is written past it.
    char buffer[GLHREADER_MODEL_NAME_SIZE + 16];
    // std::string(buffer) stops at the first terminator, so this checks the cut text and its
    // terminator together. The loop then checks that every canary byte from index
    // GLHREADER_MODEL_NAME_SIZE on is still '#'.
    const auto expect_cut = [&] {
        EXPECT_EQ(std::string(buffer), long_name.substr(0, GLHREADER_MODEL_NAME_SIZE - 1));
        for (std::size_t i = GLHREADER_MODEL_NAME_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
    };
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(reader.read_first_model(buffer), 1);
    expect_cut();
    std::memset(buffer, '#', sizeof buffer);
    reader.get_model_at_analysis(buffer);
    expect_cut();
}

// ModelNames stores runs: append(name, repeats) adds `repeats` copies of one name. The cases cover
// a repeat count of 0, an empty name, runs of the same name in a row, and a run of a million,
// whose size must count every copy.
TEST(ModelNames, RunsOfEqualNamesAreHandedOutByPosition) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::uint64_t>> appended;
    } cases[] = {
        {"none", {}},
        {"one", {{"a", 1}}},
        {"a run", {{"a", 3}}},
        {"runs that join", {{"a", 2}, {"a", 1}, {"b", 1}, {"b", 0}, {"b", 2}, {"", 2}, {"a", 1}}},
        {"a million of one", {{"x", 1000000}, {"y", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        glh::ModelNames names;
        std::vector<std::string> expected;
        for (const auto& [name, repeats] : c.appended) {
            names.append(name, repeats);
            // expected stops growing once it holds 2000 or more names. The index loop below stops
            // at 2000 too, so the last name is checked on its own.
            if (expected.size() < 2000) expected.insert(expected.end(), repeats, name);
        }
        std::size_t total = 0;
        for (const auto& appended : c.appended) total += appended.second;
        ASSERT_EQ(names.size(), total);
        EXPECT_EQ(names.empty(), total == 0);
        for (std::size_t i = 0; i < std::min<std::size_t>(total, 2000); ++i) {
            EXPECT_EQ(names[i], expected[i]) << i;
            EXPECT_EQ(std::strlen(names.c_str(i)), expected[i].size()) << i;
        }
        // For "a million of one" this reads index 1000000, which must be "y", past every index the
        // loop checked.
        if (total > 0) {
            EXPECT_EQ(names[total - 1], c.appended.back().first);
        }
        glh::ModelNames copy;
        copy.append(names);
        ASSERT_EQ(copy.size(), total);
        if (total > 0) {
            EXPECT_EQ(copy[total - 1], names[total - 1]);
        }
        // A list appended to itself holds its names twice.
        copy.append(copy);
        // The copy held `total` names before appending itself, so it must now hold `2 * total`,
        // with the second half starting again from the first name.
        ASSERT_EQ(copy.size(), 2 * total);
        for (std::size_t i = 0; i < std::min<std::size_t>(total, 2000); ++i) EXPECT_EQ(copy[total + i], expected[i]) << i;
    }
}

// Model-name libraries of records never written (each reads as the fill
// value) give every name, in order, as names written one by one would.
TEST(Models, NeverWrittenLibrariesGiveEveryName) {
    // Describes a library of `records` records that are never written, each reading as the fill
    // entry. The fill entry carries the kind, the text's length in field "12" and the text as its
    // name.
    const auto never_written = [](const std::string& library, int records, int kind, const std::string& text) {
        return json{{"name", library},
                    {"unwritten",
                     {{"records", records},
                      {"fill", {{"fields", {{"3", kind}, {"12", static_cast<int>(text.size())}}}, {"name", text}}}}}};
    };
    const std::string path = file_with({never_written("$$VANT_CPP_MODELS$$", 5000, 80, "CPP"),
                                        names("$$VANT_C_MODELS$$", {"c1", "c2"}),
                                        never_written("$$VANT_MODELS$$", 6000, 80, " \"Gen\" "),
                                        never_written("$$VANT_C_MODEL_DESCRIPTIONS$$", 5000, 80, "c1:M:Required"),
                                        never_written("$$VANT_CPP_MODEL_DESCRIPTIONS$$", 5000, 81, "CPP:M:Not")});
    // The expected walk is 5000 "CPP", then "c1" and "c2", then 6000 "Gen" with quotes and blanks
    // stripped, 11002 names in all.
    std::vector<std::string> expected(5000, "CPP");
    expected.insert(expected.end(), {"c1", "c2"});
    expected.insert(expected.end(), 6000, "Gen");

    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
    std::vector<std::string> walked;
    char name[GLHREADER_MODEL_NAME_SIZE];
    for (int more = reader.read_first_model(name); more == 1; more = reader.read_next_model(name)) walked.push_back(name);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(reader.model_list().size(), expected.size());
    // Index 5002 is the first general name (5000 C++ names plus 2 C names). The list keeps it as
    // stored, with its quotes and blanks.
    EXPECT_EQ(reader.model_list()[5002], " \"Gen\" ");
    EXPECT_FALSE(reader.read_failures().failed());
    // The 5000 kind-80 fill lines of the C description library all read "c1:M:Required", so only
    // slot 0 changes. The C++ description library holds only kind-81 lines, and CPP gets the four
    // defaults.
    EXPECT_EQ(descriptions_for(reader, "c1"), (Slots{"Required", "Checking", "Informational", "Optional"}));
    EXPECT_EQ(descriptions_for(reader, "CPP"), kDefaultSlots);

    glh_reader* handle = nullptr;
    ASSERT_EQ(glh_open(path.c_str(), "a.c", &handle), GLH_OK) << glh_last_error();
    size_t count = 0;
    ASSERT_EQ(glh_model_count(handle, &count), GLH_OK);
    ASSERT_EQ(count, expected.size());
    // The indexes sit at the run boundaries: the first and last C++ names, both C names, the first
    // general name and the last name. The handle interface must hand out the same unquoted names
    // as the walk.
    for (const size_t i : {size_t{0}, size_t{4999}, size_t{5000}, size_t{5001}, size_t{5002}, count - 1}) {
        const char* handed = nullptr;
        ASSERT_EQ(glh_model_name(handle, i, &handed), GLH_OK);
        EXPECT_EQ(handed, expected[i]) << i;
    }
    glh_close(handle);
}

TEST(ModelAtAnalysis, ReadFromTheLibraryOfTheSetLanguage) {
    const std::string path = file_with({
        at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {"first C", "\"MISRA-C:2004\"", std::nullopt}),
        at_analysis("$$VANT_CPP_MODEL_AT_ANALYSIS$$", {"MISRA-C++:2008"}),
        at_analysis("$$VANT_JAVA_MODEL_AT_ANALYSIS$$", {"Java model"}),
        at_analysis("$$VANT__MODEL_AT_ANALYSIS$$", {"no language"}),
        names("$$VANT_FOR_MODEL_AT_ANALYSIS$$", {"not at analysis"}),
    });
    struct Case {
        const char* set_name;
        const char* expected;
    };
    const Case cases[] = {
        // The last entry with a value wins, quotes kept.
        {"a.c", "\"MISRA-C:2004\""},
        {"B.CPP", "MISRA-C++:2008"},
        {"c.java", "Java model"},
        {"unknown.c", "no language"},
        {"d.f", ""},
    };
    // "B.CPP" shows that an upper-case set name still finds the C++ library.
    // "$$VANT_FOR_MODEL_AT_ANALYSIS$$" holds only kind-80 entries, and "d.f" must get an empty
    // name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_name);
        glh::Reader reader;
        ASSERT_EQ(reader.init_for_file(path.c_str(), c.set_name), 1);
        char name[GLHREADER_MODEL_NAME_SIZE];
        // Filling the buffer with '#' makes an unwritten or unterminated buffer fail EXPECT_STREQ.
        // The "d.f" case therefore shows that an empty answer is written as a terminator.
        std::memset(name, '#', sizeof name);
        reader.get_model_at_analysis(name);
        EXPECT_STREQ(name, c.expected);
    }
    EXPECT_TRUE(mutex_is_free());
}

// One reader asked about several sets of a file gives what a fresh reader
// gives for each; the file rewritten at the same path (here with other
// language codes and other models) is read afresh.
TEST(ModelAtAnalysis, OneReaderFollowsItsSetsAndARewrittenFile) {
    const auto write = [](const std::vector<FileSpec>& files, const std::string& c_model) {
        return write_glh_fixture(
            glh_description({repository("glt", {file_information_library("set1", files)}),
                             repository("glq", {at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {c_model}),
                                                at_analysis("$$VANT_CPP_MODEL_AT_ANALYSIS$$", {"MISRA-C++:2008"})})}),
            "models");
    };
    const std::string path = write(kFiles, "MISRA-C:2004");
    glh::Reader reader;
    // Each question starts a fresh init for its set and releases the file afterwards. The next
    // init must then notice another set or a rewritten file instead of reusing stale answers.
    const auto model_of = [&](const char* set_name) {
        reader.init_for_file(path.c_str(), set_name);
        char name[GLHREADER_MODEL_NAME_SIZE] = "unchanged";
        reader.get_model_at_analysis(name);
        // As the entry points leave it between calls.
        reader.release_file();
        return std::string(name);
    };
    EXPECT_EQ(model_of("a.c"), "MISRA-C:2004");
    EXPECT_EQ(model_of("B.CPP"), "MISRA-C++:2008");
    EXPECT_EQ(model_of("d.f"), "");
    EXPECT_EQ(model_of("A.C"), "MISRA-C:2004");

    // In the rewritten file only the third value of each FileSpec changes: "a.c" goes from 2 to 6
    // and "d.f" from 4's 1 to 2. The answers swap to match, so the reader must read the set's
    // files again.
    ASSERT_EQ(write({{"a.c", 1, 6}, {"d.f", 4, 2}}, "MISRA-C:2012 rewritten"), path);
    EXPECT_EQ(model_of("a.c"), "MISRA-C++:2008");
    EXPECT_EQ(model_of("d.f"), "MISRA-C:2012 rewritten");
    EXPECT_FALSE(reader.read_failures().failed());
}

// A missing file clears the buffer to "" instead of leaving "unchanged".
TEST(ModelAtAnalysis, EmptyWhenTheFileCannotBeRead) {
    glh::Reader reader;
    reader.init_for_file("/nonexistent.glh", "a.c");
    char name[GLHREADER_MODEL_NAME_SIZE] = "unchanged";
    reader.get_model_at_analysis(name);
    EXPECT_STREQ(name, "");
}

TEST(LevelDescriptions, SlotsFromTheDescriptionLinesOfTheModel) {
    const std::string long_text(150, 'x');
    const std::string path = file_with({
        catalogue_library("$$VANT_C_MODEL_DESCRIPTIONS$$", {{80, "MISRA-C:2004:M:Required"},
                                                            {80, " \"MISRA-C:2004:C:Checked\" "},
                                                            {80, "MISRA-C:2004:I:Advisory"},
                                                            {80, "MISRA-C:2004:I:Info"},
                                                            {80, "OTHER:O:Not for this model"},
                                                            {80, "MISRA-C:2004:O:" + long_text},
                                                            {80, "Both:M:first:C:second"},
                                                            {80, "Both:"},
                                                            {80, std::nullopt},
                                                            {31, "MISRA-C:2004:M:wrong kind"}}),
    });
    struct Case {
        const char* model;
        Slots expected;
    };
    const Case cases[] = {
        // A later line for a slot replaces an earlier one; long texts are cut.
        {"MISRA-C:2004", {"Required", "Checked", "Info", long_text.substr(0, 99)}},
        // ":M:" is looked for first, wherever it stands.
        {"Both", {"first:C:second", "Checking", "Informational", "Optional"}},
        {"No descriptions", kDefaultSlots},
        {"", kDefaultSlots},
        {nullptr, kDefaultSlots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "null");
        glh::Reader reader;
        ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
        EXPECT_EQ(descriptions_for(reader, c.model), c.expected);
    }
}

// Three rules show here together. Slot 3, passed as "replaced", is overwritten because an O line
// describes M1. Slot 1, "kept", has no line and stays as passed. The empty slots 0 and 2 take
// their defaults.
TEST(LevelDescriptions, SlotsPassedNonEmptyKeepTheirText) {
    glh::Reader reader;
    const std::string path = file_with({names("$$VANT_MODEL_DESCRIPTIONS$$", {"M1:O:Advisory"})});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "unknown.c"), 1);
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {"", "kept", "", "replaced"};
    reader.get_level_descriptions_for_model("M1", &slots[0][0]);
    EXPECT_EQ(slots_of(slots), (Slots{"Mandatory", "kept", "Informational", "Advisory"}));
}

TEST(LevelDescriptions, WithoutALanguageTheFirstLanguageThatDescribesTheModelServes) {
    const std::string general_too = file_with({
        names("$$VANT_C_MODEL_DESCRIPTIONS$$", {"M1:M:from C"}),
        names("$$VANT_CPP_MODEL_DESCRIPTIONS$$", {"M1:M:from C++", "M2:M:from C++"}),
        names("$$VANT_MODEL_DESCRIPTIONS$$", {"M1:M:general"}),
    });
    struct Case {
        const char* set_name;
        const char* model;
        const char* slot0;
    };
    // "unknown.c" finds M1 in the general library but M2, which the general library lacks, in the
    // C++ one. "a.c" reads only the C library, so M2 stays at its default there.
    const Case cases[] = {
        {"unknown.c", "M1", "general"},  // code 1 uses the general library
        {"unknown.c", "M2", "from C++"},
        {"a.c", "M1", "from C"},
        {"a.c", "M2", "Mandatory"},  // a known language reads only its own library
        {"b.cpp", "M1", "from C++"},
        {"d.f", "M1", "general"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set_name) + " " + c.model);
        glh::Reader reader;
        ASSERT_EQ(reader.init_for_file(general_too.c_str(), c.set_name), 1);
        EXPECT_EQ(descriptions_for(reader, c.model)[0], c.slot0);
    }
    EXPECT_TRUE(mutex_is_free());
}

// Both the named-model and the analysis-model calls fill the zeroed slots with the defaults when
// the file cannot be opened.
TEST(LevelDescriptions, DefaultsWhenTheFileCannotBeRead) {
    glh::Reader reader;
    reader.init_for_file("/nonexistent.glh", "a.c");
    EXPECT_EQ(descriptions_for(reader, "MISRA-C:2004"), kDefaultSlots);
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    reader.get_level_descriptions_for_analysis_model(&slots[0][0]);
    EXPECT_EQ(slots_of(slots), kDefaultSlots);
}

// The lines of a model are read once while the file stays the same, and
// again from a file rewritten since.
TEST(LevelDescriptions, OneReaderFollowsARewrittenFile) {
    // The description line is quoted, so quotes must be stripped before the "MISRA-C:2004:M:"
    // prefix is found.
    const auto write = [](const std::string& line) {
        return write_glh_fixture(
            glh_description({repository("glt", {file_information_library("set1", kFiles)}),
                             repository("glq", {names("$$VANT_C_MODEL_DESCRIPTIONS$$", {"\"MISRA-C:2004:M:" + line + "\""}),
                                                at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {"MISRA-C:2004"})})}),
            "descriptions");
    };
    const std::string path = write("Required");
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);
    // nullptr chooses the model at analysis; any other value is taken as a model name. The file is
    // released after each call, as the entry points do between calls.
    const auto slots = [&](const char* model) {
        char buffer[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
        if (model == nullptr) {
            reader.get_level_descriptions_for_analysis_model(&buffer[0][0]);
        } else {
            reader.get_level_descriptions_for_model(model, &buffer[0][0]);
        }
        // As the entry points leave it between calls.
        reader.release_file();
        return slots_of(buffer);
    };
    const Slots required = {"Required", "Checking", "Informational", "Optional"};
    // Asking twice checks that a second answer, given while the file is unchanged, equals the
    // first.
    for (int ask = 0; ask < 2; ++ask) {
        EXPECT_EQ(slots("MISRA-C:2004"), required);
        EXPECT_EQ(slots(nullptr), required);
        EXPECT_EQ(reader.level_descriptions(nullptr), required);
    }
    // Same path, new contents: both the named-model and the analysis-model answers must switch to
    // "Rewritten", and no read failure may be recorded.
    ASSERT_EQ(write("Rewritten"), path);
    const Slots rewritten = {"Rewritten", "Checking", "Informational", "Optional"};
    EXPECT_EQ(slots("MISRA-C:2004"), rewritten);
    EXPECT_EQ(slots(nullptr), rewritten);
    EXPECT_FALSE(reader.read_failures().failed());
}

TEST(LevelDescriptions, ForTheModelAtAnalysis) {
    const std::string path = file_with({
        at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {"MISRA-C:2004"}),
        names("$$VANT_C_MODEL_DESCRIPTIONS$$", {"MISRA-C:2004:C:Checked", "OTHER:M:other"}),
    });
    struct Case {
        const char* set_name;
        Slots expected;
    };
    // "a.c" has C model MISRA-C:2004, whose C line fills slot 1 while the OTHER line is ignored.
    const Case cases[] = {
        {"a.c", {"Mandatory", "Checked", "Informational", "Optional"}},
        {"b.cpp", kDefaultSlots},  // no model at analysis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_name);
        glh::Reader reader;
        ASSERT_EQ(reader.init_for_file(path.c_str(), c.set_name), 1);
        char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
        reader.get_level_descriptions_for_analysis_model(&slots[0][0]);
        EXPECT_EQ(slots_of(slots), c.expected);
    }
}

TEST(ViolationLevel, LetterOfTheFirstEntryOfTheModelElseTheDefault) {
    struct Case {
        const char* model_text;
        int default_level;
        const char* model;
        int expected;
    };
    const Case cases[] = {
        {"\"MISRA-C:2004:O:12\";", 1, "MISRA-C:2004", 2},
        {"\"MISRA-C:2004:M:12\";", 3, "MISRA-C:2004", 1},
        {"\"MISRA-C:2004:I\";", 1, "MISRA-C:2004", 3},
        {"\"MISRA-C:2004:C:tbend x\";", 1, "MISRA-C:2004", 4},
        // The entry of the model, not the first entry.
        {"\"JSF:M:3\";\"MISRA-C:2004:C:12\";", 2, "MISRA-C:2004", 4},
        // Only upper-case letters name a level.
        {"\"MISRA-C:2004:o:12\";", 3, "MISRA-C:2004", 3},
        {"\"MISRA-C:2004:R:12\";", 3, "MISRA-C:2004", 3},
        // The model is not listed, or only as a bare name.
        {"\"JSF:M:3\";", 4, "MISRA-C:2004", 4},
        {"\"MISRA-C:2004\";", 2, "MISRA-C:2004", 2},
        {"", 2, "MISRA-C:2004", 2},
        {nullptr, 2, "MISRA-C:2004", 2},
        // The entry ends with the key.
        {"\"MISRA-C:2004:", 3, "MISRA-C:2004", 3},
        // The letter is read one past the key's length from the entry's start.
        {"\"MISRA-C:2004 I MISRA-C:2004:O:1\";", 1, "MISRA-C:2004", 3},
        // The text after the last ';' is one more entry.
        {"\"JSF:M:3\";\"MISRA-C:2004:I:12\"", 1, "MISRA-C:2004", 3},
        // Levels outside 1 to 4 give 1.
        {"\"JSF:M:3\";", 7, "MISRA-C:2004", 1},
        {"\"MISRA-C:2004:X:1\";", 0, "MISRA-C:2004", 1},
        {"\"MISRA-C:2004:C:1\";", -5, "MISRA-C:2004", 4},
    };
    glh::Reader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model_text ? c.model_text : "null");
        const violation_record v = record_with(c.model_text, c.default_level);
        EXPECT_EQ(reader.get_violation_level_for_model(c.model, &v), c.expected);
    }
    // A null record gives 1, the same answer as an out-of-range level.
    EXPECT_EQ(reader.get_violation_level_for_model("MISRA-C:2004", nullptr), 1);
}

TEST(ViolationInModel, NameFollowedByAQuoteOrAColon) {
    struct Case {
        const char* model;
        const char* model_text;
        unsigned char expected;
    };
    // The name must be followed by a quote or a colon, so "MISRA" is not a member of
    // "MISRA-C:2004:O:12" and "MISRA-C:2004 extra" does not match. An empty name, a null name or
    // "<No Model - all standards>" counts every violation in.
    const Case cases[] = {
        {"MISRA-C:2004", "\"JSF:M:1\";\"MISRA-C:2004:O:12\";", 1},
        {"MISRA-C:2004", "\"MISRA-C:2004\";", 1},
        {"MISRA-C:2004", "\"MISRA-C:2004 extra\";", 0},
        {"MISRA", "\"MISRA-C:2004:O:12\";", 0},
        {"MISRA-C:2004", "", 0},
        {"MISRA-C:2004", nullptr, 0},
        // No model holds every violation.
        {"<No Model - all standards>", "", 1},
        {"", "\"JSF:M:1\";", 1},
        {nullptr, "", 1},
    };
    glh::Reader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model ? c.model : "null") + " in " + (c.model_text ? c.model_text : "null"));
        const violation_record v = record_with(c.model_text, 1);
        EXPECT_EQ(reader.is_violation_in_model(c.model, &v), c.expected);
    }
    // With a null record the answer depends only on the model: 0 for a named model, 1 for the
    // empty name, which holds everything.
    EXPECT_EQ(reader.is_violation_in_model("MISRA-C:2004", nullptr), 0);
    EXPECT_EQ(reader.is_violation_in_model("", nullptr), 1);
}

TEST(ViolationInModel, ForTheModelAtAnalysis) {
    const std::string path = file_with({
        at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {"MISRA-C:2004"}),
        at_analysis("$$VANT_CPP_MODEL_AT_ANALYSIS$$", {"<No Model - all standards>"}),
    });
    struct Case {
        const char* set_name;
        const char* model_text;
        unsigned char in_model;
        int level;
    };
    // The "JSF" passed as the model does not choose the model here. For "a.c" the JSF entry gives
    // the default 2 while the MISRA-C:2004 entry gives 4, so the level comes from the model at
    // analysis.
    const Case cases[] = {
        {"a.c", "\"MISRA-C:2004:C:1\";", 1, 4},
        {"a.c", "\"JSF:C:1\";", 0, 2},
        {"b.cpp", "\"JSF:C:1\";", 1, 2},  // every rule is in no model
        {"b.cpp", "", 1, 2},
        {"c.java", "", 1, 2},  // no model at analysis stored
        // Without a model the default level holds, whatever the rule's text.
        {"c.java", "\"MISRA-C:2004:O:12\";", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set_name) + " " + c.model_text);
        glh::Reader reader;
        ASSERT_EQ(reader.init_for_file(path.c_str(), c.set_name), 1);
        const violation_record v = record_with(c.model_text, 2);
        EXPECT_EQ(reader.is_violation_in_analysis_model(&v), c.in_model);
        EXPECT_EQ(reader.get_violation_level_for_analysis_model("JSF", &v), c.level);
    }
    EXPECT_TRUE(mutex_is_free());
}

TEST(ModelEntryPoints, WorkOnTheProcessReaderWithViolationsRead) {
    replace_process_reader();
    json description = demo_analysis_without_models();
    // Library index 2 of the demo description is its GLQ repository (asserted below), so the three
    // model libraries join the demo's own catalogue.
    description["repositories"][2]["libraries"].push_back(names("$$VANT_C_MODELS$$", {"MISRA-C:2004"}));
    description["repositories"][2]["libraries"].push_back(
        at_analysis("$$VANT_C_MODEL_AT_ANALYSIS$$", {"MISRA-C:2004"}));
    description["repositories"][2]["libraries"].push_back(
        names("$$VANT_C_MODEL_DESCRIPTIONS$$", {"MISRA-C:2004:O:Advisory"}));
    ASSERT_EQ(description["repositories"][2]["tag"], "glq");
    const std::string path = write_glh_fixture(description);
    char name[GLHREADER_FILE_NAME_SIZE];
    ASSERT_EQ(init_glh_reading_next_file(path.c_str(), name), 1);
    ASSERT_STREQ(name, "src/main.c");

    violation_record v;
    ASSERT_EQ(read_violation(&v), 1);
    ASSERT_STREQ(v.model_text, "\"MISRA-C:2004:O:12\";");
    // The violation's entry "\"MISRA-C:2004:O:12\";" gives level 2 both by name and through the
    // model at analysis. It is no member of MISRA-C++:2008 but is a member of MISRA-C:2004.
    EXPECT_EQ(get_violation_level_for_model("MISRA-C:2004", &v), 2);
    EXPECT_EQ(get_violation_level_for_analysis_model(nullptr, &v), 2);
    EXPECT_EQ(is_violation_in_model("MISRA-C++:2008", &v), 0);
    EXPECT_EQ(is_violation_in_analysis_model(&v), 1);

    char model[GLHREADER_MODEL_NAME_SIZE];
    get_model_at_analysis(model);
    EXPECT_STREQ(model, "MISRA-C:2004");
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    // The single O line fills slot 3 with "Advisory". JSF has no lines, so it gets the defaults.
    get_level_descriptions_for_analysis_model(&slots[0][0]);
    EXPECT_EQ(slots_of(slots), (Slots{"Mandatory", "Checking", "Informational", "Advisory"}));
    char other[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE] = {};
    get_level_descriptions_for_model("JSF", &other[0][0]);
    EXPECT_EQ(slots_of(other), kDefaultSlots);

    ASSERT_EQ(read_first_model(model), 1);
    EXPECT_STREQ(model, "MISRA-C:2004");
    // One stored name means the walk ends after read_first_model. After reset, read_next_model
    // still answers 0.
    EXPECT_EQ(read_next_model(model), 0);
    EXPECT_EQ(reset_glh_reading(), 1);
    EXPECT_EQ(read_next_model(model), 0);
    EXPECT_TRUE(mutex_is_free());
}

TEST(BadInput, HugeModelNamesAndDescriptionLinesStayWithinTheBuffers) {
    // An entry of the file holds at most 10,000 characters; a model name
    // passed in has no limit.
    const std::string stored_model(8000, 'S');
    const std::string huge_model(10000, 'M');
    const std::string long_line(1000, 'd');
    const std::string path = file_with({
        names("$$VANT_C_MODELS$$", {stored_model}),
        catalogue_library("$$VANT_C_MODEL_DESCRIPTIONS$$",
                          {{80, stored_model + ":C:" + long_line}, {80, "MISRA-C:2004:O:" + long_line}}),
    });
    glh::Reader reader;
    ASSERT_EQ(reader.init_for_file(path.c_str(), "a.c"), 1);

    // Eight canary bytes past the documented size catch any write beyond it.
    char name[GLHREADER_MODEL_NAME_SIZE + 8];
    std::memset(name, '#', sizeof name);
    ASSERT_EQ(reader.read_first_model(name), 1);
    EXPECT_EQ(std::string(name), stored_model.substr(0, GLHREADER_MODEL_NAME_SIZE - 1));
    EXPECT_EQ(name[GLHREADER_MODEL_NAME_SIZE], '#');  // nothing written past the buffer

    const std::string cut_line = long_line.substr(0, GLHREADER_LEVEL_DESCRIPTION_SIZE - 1);
    // The 8000-character stored name is longer than any model buffer, yet it still matches its own
    // description line in full. Slot 1 gets that line's text cut to
    // GLHREADER_LEVEL_DESCRIPTION_SIZE - 1 characters.
    EXPECT_EQ(descriptions_for(reader, stored_model.c_str()),
              (Slots{"Mandatory", cut_line, "Informational", "Optional"}));
    EXPECT_EQ(descriptions_for(reader, "MISRA-C:2004"), (Slots{"Mandatory", "Checking", "Informational", cut_line}));
    EXPECT_EQ(descriptions_for(reader, huge_model.c_str()), kDefaultSlots);

    // The first entry names the 10000-character model with letter O, giving 2. The second entry,
    // "MISRA-C:2004:C, has no closing quote or ';' but still gives C, that is 4, and membership.
    const std::string text = "\"" + huge_model + ":O:1\";\"MISRA-C:2004:C";
    const violation_record v = record_with(text.c_str(), 1);
    EXPECT_EQ(reader.get_violation_level_for_model(huge_model.c_str(), &v), 2);
    EXPECT_EQ(reader.is_violation_in_model(huge_model.c_str(), &v), 1);
    // An entry without a closing quote or ';' still names its model.
    EXPECT_EQ(reader.is_violation_in_model("MISRA-C:2004", &v), 1);
    EXPECT_EQ(reader.get_violation_level_for_model("MISRA-C:2004", &v), 4);
    EXPECT_TRUE(mutex_is_free());
}
