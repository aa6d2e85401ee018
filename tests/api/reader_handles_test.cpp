// Readers by handle: everything the bundled example holds read through the
// handle API, agreeing with the process-wide entry points; filters; errors
// with their reasons; files changed under an open reader; structs sized by
// older callers; readers in several threads at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "glh_reader.h"
#include "glhreader.h"

using namespace glh::test;
using nlohmann::json;

namespace {

// Deleter for ReaderPtr, so glh_close runs whenever a reader leaves scope, including when a fatal
// ASSERT returns early from a test.
struct Closer {
    void operator()(glh_reader* reader) const { glh_close(reader); }
};
using ReaderPtr = std::unique_ptr<glh_reader, Closer>;

// Failure is only a non-fatal EXPECT that prints the last error text, and the returned pointer is
// then empty, so every caller checks it with ASSERT_TRUE before use.
ReaderPtr open_reader(const std::string& path, const char* set = nullptr) {
    glh_reader* reader = nullptr;
    EXPECT_EQ(glh_open(path.c_str(), set, &reader), GLH_OK) << glh_last_error();
    return ReaderPtr(reader);
}

// Zero-fills the struct and sets size to the full struct size; glh_next_violation rejects a struct
// whose size is zero, so every violation passed in is built here.
glh_violation empty_violation() {
    glh_violation v{};
    v.size = sizeof v;
    return v;
}

// The violations a reader hands out, one line each with every field.
std::vector<std::string> violations_of(glh_reader* reader) {
    std::vector<std::string> lines;
    glh_violation v = empty_violation();
    glh_status status;
    while ((status = glh_next_violation(reader, &v)) == GLH_OK) {
        lines.push_back(std::to_string(v.rule_number) + v.rule_letter + "|" + v.language + "|" + v.rule_text + "|" +
                        v.extra_text + "|" + v.model_text + "|" + std::to_string(v.default_level) + "|" +
                        std::to_string(v.module_number) + ":" + std::to_string(v.procedure_number) + " " +
                        v.procedure_name + "|" + std::to_string(v.line) + "|" + std::to_string(v.location) + "|" +
                        std::to_string(v.include_index) + "|" + v.file_name);
    }
    // The loop stops on any status other than GLH_OK, so this check tells a clean end (GLH_DONE)
    // from a read that failed part way and returned a shorter list.
    EXPECT_EQ(status, GLH_DONE) << glh_last_error();
    return lines;
}

// The same violations through the entry points, in the fields the record
// has.
std::vector<std::string> record_fields(const std::string& path, const char* set) {
    std::vector<std::string> lines;
    // The entry points keep process-wide state, so it is reset before reading, to drop anything
    // left by another test, and again afterwards so this read leaves nothing behind.
    reset_glh_reading();
    EXPECT_EQ(init_glh_reading_for_file(path.c_str(), set), 1);
    violation_record r;
    while (read_violation(&r) == 1) {
        // The record carries the rule as one identifier and the location as text, and has no
        // language or procedure fields, which is why the handle side is formatted differently for
        // comparison.
        lines.push_back(std::string(r.rule_identifier) + "|" + r.rule_text + "|" + r.extra_text + "|" + r.model_text +
                        "|" + std::to_string(r.default_level) + "|" + r.location + "|" +
                        std::to_string(r.include_index) + "|" + r.file_name);
    }
    reset_glh_reading();
    return lines;
}

// Formats handle output in the record's shape: number, a space and the letter stand for the rule
// identifier, and the location is turned into text. Unlike violations_of it does not check the
// final status.
std::vector<std::string> as_record_fields(glh_reader* reader) {
    std::vector<std::string> lines;
    glh_violation v = empty_violation();
    while (glh_next_violation(reader, &v) == GLH_OK) {
        lines.push_back(std::to_string(v.rule_number) + " " + v.rule_letter + "|" + v.rule_text + "|" + v.extra_text +
                        "|" + v.model_text + "|" + std::to_string(v.default_level) + "|" +
                        std::to_string(v.location) + "|" + std::to_string(v.include_index) + "|" + v.file_name);
    }
    return lines;
}

// Each call writes the demo analysis to the fixture named "demo" again and returns its path.
std::string demo_file() { return write_glh_fixture(demo_analysis(), "demo"); }

}  // namespace

TEST(ReaderHandles, ReadTheExampleAsTheEntryPointsDoWithEveryField) {
    const std::string path = demo_file();
    ReaderPtr reader = open_reader(path);
    ASSERT_TRUE(reader);

    size_t count = 0;
    const char* name = nullptr;
    ASSERT_EQ(glh_set_count(reader.get(), &count), GLH_OK);
    // The example holds one set, named "demo", and three files; index 2 is the third file,
    // src/shape.cpp in module 3.
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(glh_set_name(reader.get(), 0, &name), GLH_OK);
    EXPECT_STREQ(name, "demo");
    ASSERT_EQ(glh_file_count(reader.get(), &count), GLH_OK);
    ASSERT_EQ(count, 3u);
    glh_file_info file{};
    ASSERT_EQ(glh_file_at(reader.get(), 2, &file), GLH_OK);
    EXPECT_STREQ(file.name, "src/shape.cpp");
    EXPECT_EQ(file.module_number, 3);
    EXPECT_STREQ(file.language, "C++");

    std::vector<std::string> models;
    ASSERT_EQ(glh_model_count(reader.get(), &count), GLH_OK);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(glh_model_name(reader.get(), i, &name), GLH_OK);
        models.emplace_back(name);
    }
    // The expected list fixes the order in which model names are handed out.
    EXPECT_EQ(models, (std::vector<std::string>{"MISRA-C++:2008", "MISRA-C:2004"}));

    // The model at analysis goes by the language of the file being read.
    ASSERT_EQ(glh_select(reader.get(), "SRC/MAIN.C"), GLH_OK);
    // The file is selected as "SRC/MAIN.C" while it is listed as src/main.c, so this also expects
    // selection by path to ignore case; the model at analysis then follows that file's language,
    // C.
    ASSERT_EQ(glh_model_at_analysis(reader.get(), &name), GLH_OK);
    EXPECT_STREQ(name, "MISRA-C:2004");
    const char* descriptions[4] = {};
    // A null model name is passed; only the first two of the four slots are checked.
    ASSERT_EQ(glh_level_descriptions(reader.get(), nullptr, descriptions), GLH_OK);
    EXPECT_STREQ(descriptions[0], "Required");
    EXPECT_STREQ(descriptions[1], "Advisory");

    std::vector<std::string> rules;
    ASSERT_EQ(glh_rule_count(reader.get(), &count), GLH_OK);
    for (size_t i = 0; i < count; ++i) {
        glh_rule rule{};
        // Rule structs carry their own size, the same way violation structs do.
        rule.size = sizeof rule;
        ASSERT_EQ(glh_rule_at(reader.get(), i, &rule), GLH_OK);
        rules.push_back(std::string(rule.language) + " " + std::to_string(rule.number) + rule.letter);
    }
    EXPECT_GT(rules.size(), 3u);
    // The catalogue is walked again at will.
    glh_rule first{};
    first.size = sizeof first;
    // Reading index 0 again after the loop expects glh_rule_at to be random access rather than a
    // one-way cursor.
    ASSERT_EQ(glh_rule_at(reader.get(), 0, &first), GLH_OK);
    EXPECT_EQ(std::string(first.language) + " " + std::to_string(first.number) + first.letter, rules.front());

    // The file's violations, with what the record does not carry.
    const std::vector<std::string> in_main = violations_of(reader.get());
    ASSERT_FALSE(in_main.empty());
    EXPECT_EQ(in_main.front(),
              "1S|C|Procedure is too long.|Split the procedure.|\"MISRA-C:2004:O:12\";|2|1:1 main|10|10|0|src/main.c");

    // The whole set agrees with the entry points field for field.
    ASSERT_EQ(glh_select(reader.get(), "demo"), GLH_OK);
    // Selecting the set name switches back to the whole set. record_fields opens its own
    // process-wide reading of the same file, so the two paths are compared independently.
    EXPECT_EQ(as_record_fields(reader.get()), record_fields(path, "demo"));
    // Again after a restart.
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    // The handle gives the same sequence again after a restart, while the entry-point side starts
    // from scratch each time.
    EXPECT_EQ(as_record_fields(reader.get()), record_fields(path, "demo"));
}

TEST(ReaderHandles, FiltersLevelsAndMembership) {
    const std::string path = demo_file();
    ReaderPtr reader = open_reader(path);
    ASSERT_TRUE(reader);
    // Counting with no filters runs the cursor to its end, which is why every filter change below
    // is followed by a restart before reading.
    const size_t all = violations_of(reader.get()).size();

    ASSERT_EQ(glh_filter_rule(reader.get(), 12, 'S'), GLH_OK);
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    const std::vector<std::string> twelve = violations_of(reader.get());
    // Rule 12 letter S alone gives 3 violations; with file 2 also filtered the count drops to 1.
    EXPECT_EQ(twelve.size(), 3u);
    ASSERT_EQ(glh_filter_file(reader.get(), 2), GLH_OK);
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    EXPECT_EQ(violations_of(reader.get()).size(), 1u);

    ASSERT_EQ(glh_clear_filters(reader.get()), GLH_OK);
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    // Clearing the filters restores the unfiltered count taken at the start.
    EXPECT_EQ(violations_of(reader.get()).size(), all);

    EXPECT_EQ(glh_filter_class(reader.get(), "no::Such"), GLH_ERROR_NOT_FOUND);
    // An unknown class is NOT_FOUND, and the error text names the class that was asked for.
    EXPECT_NE(std::string(glh_last_error()).find("no::Such"), std::string::npos);
    ASSERT_EQ(glh_filter_class(reader.get(), "geo::shapes::Shape"), GLH_OK);
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    const std::vector<std::string> in_class = violations_of(reader.get());
    EXPECT_FALSE(in_class.empty());
    // The class filter is expected to give a non-empty strict subset of all violations.
    EXPECT_LT(in_class.size(), all);

    ASSERT_EQ(glh_clear_filters(reader.get()), GLH_OK);
    ASSERT_EQ(glh_filter_rule(reader.get(), 12, 'S'), GLH_OK);
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    glh_violation v = empty_violation();
    // The first violation under rule 12 S is then queried against models by name.
    ASSERT_EQ(glh_next_violation(reader.get(), &v), GLH_OK);
    int level = 0;
    int in_model = -1;
    ASSERT_EQ(glh_violation_level(reader.get(), "MISRA-C:2004", &v, &level), GLH_OK);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(glh_violation_in_model(reader.get(), "MISRA-C:2004", &v, &in_model), GLH_OK);
    EXPECT_EQ(in_model, 1);
    ASSERT_EQ(glh_violation_in_model(reader.get(), "JSF", &v, &in_model), GLH_OK);
    // "JSF" is not one of the two listed models, yet the call succeeds and reports 0 rather than
    // NOT_FOUND.
    EXPECT_EQ(in_model, 0);
}

// A caller built against an older, shorter struct gets the fields it
// knows, and nothing is written beyond its size.
TEST(ReaderHandles, ShorterStructsGetOnlyTheFieldsTheyHold) {
    ReaderPtr reader = open_reader(demo_file());
    ASSERT_TRUE(reader);
    // A guard array of a whole struct's size follows v, and both are filled with 0xAB, so any byte
    // written past the declared size shows up as changed.
    struct {
        glh_violation v;
        unsigned char beyond[sizeof(glh_violation)];
    } guarded;
    std::memset(&guarded, 0xAB, sizeof guarded);
    // The size claimed ends just after default_level, so only the fields up to and including it
    // may be written.
    guarded.v.size = offsetof(glh_violation, default_level) + sizeof(int32_t);
    ASSERT_EQ(glh_next_violation(reader.get(), &guarded.v), GLH_OK);
    EXPECT_EQ(guarded.v.rule_number, 1);
    EXPECT_STREQ(guarded.v.rule_text, "Procedure is too long.");
    // Scans from the end of the declared size to the end of the guard, covering the unclaimed tail
    // of v and the whole guard array.
    const auto* after = reinterpret_cast<const unsigned char*>(&guarded.v) + guarded.v.size;
    const auto* end = reinterpret_cast<const unsigned char*>(&guarded) + sizeof guarded;
    for (; after < end; ++after) ASSERT_EQ(*after, 0xAB);
}

TEST(ReaderHandles, ErrorsAreStatusesWithReasons) {
    const std::string path = demo_file();
    // A plain text file, used to check that something that is not GLH is rejected.
    const std::string text_file = glh_fixture_path("not-glh.txt");
    std::ofstream(text_file) << "plain text\n";
    glh_reader* reader = nullptr;

    struct Case {
        const char* name;
        const char* path;
        const char* set;
        glh_status status;
        const char* reason;
    };
    const std::string missing = glh_fixture_path("missing.glh");
    // The reason is matched as a substring. A missing file and a text file share the same reason
    // text, "cannot open file", but differ in status.
    const Case cases[] = {
        {"null path", nullptr, nullptr, GLH_ERROR_ARGUMENT, "no GLH file"},
        {"missing file", missing.c_str(), nullptr, GLH_ERROR_NOT_FOUND, "cannot open file"},
        {"not a GLH file", text_file.c_str(), nullptr, GLH_ERROR_NOT_GLH, "cannot open file"},
        {"unknown set", path.c_str(), "nosuchset", GLH_ERROR_NOT_FOUND, "nosuchset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The out pointer is set to a non-null dummy first, so the check below expects glh_open to
        // write nullptr on failure rather than leave the pointer as it was.
        reader = reinterpret_cast<glh_reader*>(1);
        EXPECT_EQ(glh_open(c.path, c.set, &reader), c.status);
        EXPECT_EQ(reader, nullptr);
        EXPECT_EQ(glh_last_error_code(), c.status);
        EXPECT_NE(std::string(glh_last_error()).find(c.reason), std::string::npos) << glh_last_error();
    }
    // A valid path with a null out pointer is still an argument error.
    EXPECT_EQ(glh_open(path.c_str(), nullptr, nullptr), GLH_ERROR_ARGUMENT);

    // Every call on a null reader or with a null out pointer.
    size_t count = 0;
    const char* name = nullptr;
    glh_violation v = empty_violation();
    glh_rule rule{};
    rule.size = sizeof rule;
    glh_file_info file{};
    const char* descriptions[4];
    int level = 0;
    EXPECT_EQ(glh_select(nullptr, "demo"), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_set_count(nullptr, &count), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_set_name(nullptr, 0, &name), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_file_count(nullptr, &count), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_file_at(nullptr, 0, &file), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_model_count(nullptr, &count), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_model_name(nullptr, 0, &name), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_model_at_analysis(nullptr, &name), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_level_descriptions(nullptr, nullptr, descriptions), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_rule_count(nullptr, &count), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_rule_at(nullptr, 0, &rule), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_filter_file(nullptr, 1), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_filter_procedure(nullptr, 1, 1), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_filter_rule(nullptr, 1, 'S'), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_filter_class(nullptr, "geo::shapes::Shape"), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_filter_namespace(nullptr, "geo"), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_clear_filters(nullptr), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_next_violation(nullptr, &v), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_restart(nullptr), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_violation_level(nullptr, nullptr, &v, &level), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_violation_in_model(nullptr, nullptr, &v, &level), GLH_ERROR_ARGUMENT);
    // Closing a null reader is expected to return without harm; the test only calls it.
    glh_close(nullptr);

    ReaderPtr open = open_reader(path);
    ASSERT_TRUE(open);
    EXPECT_EQ(glh_set_count(open.get(), nullptr), GLH_ERROR_ARGUMENT);
    // Out-of-range indexes are argument errors, not NOT_FOUND: the set count is 1 and the file
    // count is 3.
    EXPECT_EQ(glh_set_name(open.get(), 5, &name), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_file_at(open.get(), 99, &file), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_next_violation(open.get(), nullptr), GLH_ERROR_ARGUMENT);
    glh_violation unsized{};
    // A zero-initialised struct has size 0 and is refused.
    EXPECT_EQ(glh_next_violation(open.get(), &unsized), GLH_ERROR_ARGUMENT);
    EXPECT_EQ(glh_violation_level(open.get(), nullptr, nullptr, &level), GLH_ERROR_ARGUMENT);
    // An unknown file path given to glh_select is NOT_FOUND, unlike an out-of-range index.
    EXPECT_EQ(glh_select(open.get(), "nosuchfile.c"), GLH_ERROR_NOT_FOUND);
    // A success clears the last error.
    EXPECT_EQ(glh_set_count(open.get(), &count), GLH_OK);
    // The call before this one failed, so this expects one success to reset both the code and the
    // text, with no error carried over.
    EXPECT_EQ(glh_last_error_code(), GLH_OK);
    EXPECT_STREQ(glh_last_error(), "");
}

// What cannot be read is an error, never the end of the violations.
TEST(ReaderHandles, ADamagedSetLibraryIsAnErrorNotTheEnd) {
    json description = demo_analysis();
    for (json& repository : description["repositories"]) {
        // Only the demo library of the "glq" repository is changed: each key of its Functions
        // index loses its entries and gains a damage field.
        if (repository["tag"] != "glq") continue;
        for (json& library : repository["libraries"]) {
            if (library["name"] != "demo") continue;
            for (json& key : library["indexes"]["Functions"]) {
                key.erase("entries");
                key["damage"] = "unreadable";
            }
        }
    }
    ReaderPtr reader = open_reader(write_glh_fixture(description, "damaged"));
    ASSERT_TRUE(reader);
    glh_violation v = empty_violation();
    // Opening still succeeds, and the damage shows only when violations are read, as
    // GLH_ERROR_DAMAGED rather than GLH_DONE.
    EXPECT_EQ(glh_next_violation(reader.get(), &v), GLH_ERROR_DAMAGED);
    EXPECT_NE(std::string(glh_last_error()).find("cannot read"), std::string::npos) << glh_last_error();
}

// An open reader reads a replaced file afresh, and a removed one is an
// error with its reason.
TEST(ReaderHandles, FilesReplacedOrRemovedUnderAnOpenReader) {
    // The file is rewritten later under the same fixture name, and the test keeps reading this
    // path, relying on the rewrite landing there.
    const std::string path = write_glh_fixture(demo_analysis(), "changing");
    ReaderPtr reader = open_reader(path);
    ASSERT_TRUE(reader);
    const size_t before = violations_of(reader.get()).size();

    json fewer = demo_analysis();
    for (json& repository : fewer["repositories"]) {
        if (repository["tag"] != "glq") continue;
        for (json& library : repository["libraries"]) {
            // Erasing the first Functions key leaves fewer violations than before.
            if (library["name"] == "demo") library["indexes"]["Functions"].erase(0);
        }
    }
    write_glh_fixture(fewer, "changing");
    // After a restart the reader is expected to see the rewritten file, not what it read before.
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    const size_t after = violations_of(reader.get()).size();
    EXPECT_LT(after, before);

    std::filesystem::remove(path);
    // Restarting on a removed file still succeeds; the missing file surfaces at the next read as
    // NOT_FOUND, with the path in the error text.
    ASSERT_EQ(glh_restart(reader.get()), GLH_OK);
    glh_violation v = empty_violation();
    EXPECT_EQ(glh_next_violation(reader.get(), &v), GLH_ERROR_NOT_FOUND);
    EXPECT_NE(std::string(glh_last_error()).find(path), std::string::npos) << glh_last_error();
}

// Four threads, each with readers of its own on the same file and on
// different files, give what reading one after another gives.
TEST(ReaderHandles, ReadersInSeveralThreadsAtOnce) {
    const std::string demo = demo_file();
    json fewer = demo_analysis();
    for (json& repository : fewer["repositories"]) {
        if (repository["tag"] != "glq") continue;
        for (json& library : repository["libraries"]) {
            // Erasing the second Functions key gives a file that differs from the demo file.
            if (library["name"] == "demo") library["indexes"]["Functions"].erase(1);
        }
    }
    const std::string other = write_glh_fixture(fewer, "other");
    // Statuses are ignored here. A failed open returns an empty list, which cannot match the
    // expected list, and the class-filtered lines are prefixed "class " so they stay apart from
    // the unfiltered ones.
    const auto everything = [](const std::string& path) {
        std::vector<std::string> lines;
        ReaderPtr reader = open_reader(path);
        if (!reader) return lines;
        size_t count = 0;
        glh_rule_count(reader.get(), &count);
        lines.push_back("rules " + std::to_string(count));
        glh_model_count(reader.get(), &count);
        lines.push_back("models " + std::to_string(count));
        for (const std::string& line : violations_of(reader.get())) lines.push_back(line);
        glh_filter_class(reader.get(), "geo::shapes::Shape");
        glh_restart(reader.get());
        for (const std::string& line : violations_of(reader.get())) lines.push_back("class " + line);
        return lines;
    };
    // Both expected lists are read one after another before any thread starts. The check that they
    // differ ensures a thread reading the wrong file would be caught.
    const std::vector<std::string> expected[2] = {everything(demo), everything(other)};
    ASSERT_NE(expected[0], expected[1]);

    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    // Slots are allocated up front and each thread writes only its own slots, t*kRounds+round, so
    // no lock is needed; results are read only after every join.
    std::vector<std::vector<std::string>> got(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // (t+round)%2 alternates the files: in round 0, threads 0 and 2 read demo and
                // threads 1 and 3 read other, so the same file and different files are read at
                // once.
                got[static_cast<std::size_t>(t * kRounds + round)] = everything((t + round) % 2 == 0 ? demo : other);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(got[static_cast<std::size_t>(t * kRounds + round)], expected[(t + round) % 2]);
        }
    }
}
