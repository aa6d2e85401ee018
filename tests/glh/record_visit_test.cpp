// The visit of a library's records a window at a time: it hands on the
// entries glh_read_records gives, in order or backwards, only those of the
// kinds asked for, and fails where that read fails, before handing any on;
// records never written (read as the fill value) are visited like written
// ones. The check of a library's records counts the same slots.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glh/file_sets.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"

using namespace glh;
using namespace glh::test;
using nlohmann::json;

namespace {

// Every test of the visit ends by checking that no HDF5 object is left open; gtest runs TearDown
// even when an ASSERT has ended the test body early.
class RecordVisit : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(open_hdf5_objects(), 0); }
};

// What a test compares of an entry.
struct Seen {
    // Copies of an entry's parts, because the visit lends each entry to its callback only by
    // reference, so the test keeps its own copies to compare later.
    glh_entry_fields fields;
    std::optional<std::string> key;
    std::optional<std::string> value;

    // All three members must match, so two entries that differ only in whether a key or value is
    // present count as different; EXPECT_EQ on vectors of Seen relies on this operator.
    bool operator==(const Seen& other) const {
        return fields == other.fields && key == other.key && value == other.value;
    }
};

// gtest calls PrintTo to show a Seen in a failure message; only the first 20 characters of a value
// are printed, so the 2,500-character values do not flood the output.
void PrintTo(const Seen& seen, std::ostream* os) {
    *os << "kind " << seen.fields[kFieldKind] << " field 1 " << seen.fields[1] << " value "
        << (seen.value ? seen.value->substr(0, 20) : "<none>");
}

// Takes a copy of the entry's fields, key and value.
Seen seen(const glh_entry& entry) { return {entry.fields, entry.key, entry.value}; }

// Fixture description of one entry: the number goes into field 1 and the kind into field 3;
// without a value the entry gets no "value" member at all.
json entry_of(int kind, int number, std::optional<std::string> value = std::nullopt) {
    json entry = {{"fields", {{"1", number}, {"3", kind}}}};
    if (value) entry["value"] = *value;
    return entry;
}

// `count` entries of kinds 10, 40 and 99 in turn; every seventh has a value
// of 2,500 characters (three records), so that entries cross the windows.
json mixed_entries(int count) {
    json entries = json::array();
    for (int i = 0; i < count; ++i) {
        // Kinds cycle 10, 40, 99: i = 0 gives 10, i = 1 gives 40, i = 2 gives 99, and i = 3 starts
        // again at 10.
        const int kind = i % 3 == 0 ? 10 : i % 3 == 1 ? 40 : 99;
        // For i = 7 the kind is 40 and the value is 2,500 copies of 'h'; for i = 8 the kind is 99
        // and the value is "e8".
        entries.push_back(entry_of(kind, i, i % 7 == 0 ? std::string(2500, 'a' + i % 26) : "e" + std::to_string(i)));
    }
    return entries;
}

// A record given by its fields and its text "r", rather than an entry for the fixture to lay out
// over records.
json raw_record(int kind, int number) { return {{"fields", {{"1", number}, {"3", kind}}}, {"name", "r"}}; }

// Names the library "lib" and puts it alone in a "glq" repository; "packed" is the other stored
// layout the cases pass.
json library_file(json library, const char* layout = "native") {
    library["name"] = "lib";
    return {{"record_layout", layout}, {"repositories", {{{"tag", "glq"}, {"libraries", {library}}}}}};
}

// One fixture file to read; the visit and the check must fail exactly when glh_read_records fails
// on it.
struct Case {
    const char* name;
    json file;
    bool fails = false;  // the whole read fails
};

std::vector<Case> cases() {
    // Five thousand ordinary entries come before the damaged one.
    json past_the_end = mixed_entries(5000);
    // The last entry claims five records of a text of 1,500 characters
    // written in two: its second record is a counted slot. The header's
    // counts agree, so that the library opens.
    past_the_end.push_back({{"value", std::string(1500, 'z')}, {"span", 5}, {"records", 2}});
    // The header counts must equal the records written: 5000 one-record entries, two more records
    // for each long entry (i % 7 == 0, so (5000 + 6) / 7 = 714 of them), and the last entry's two
    // records: 5000 + 1428 + 2 = 6430.
    const int past_the_end_records = 5000 + 2 * ((5000 + 6) / 7) + 2;
    json zero_gap = json::array({raw_record(40, 1)});
    // Six thousand records with nothing set lie between the two raw records of kind 40.
    for (int i = 0; i < 6000; ++i) zero_gap.push_back(json::object());
    zero_gap.push_back(raw_record(40, 2));
    json over_the_span = mixed_entries(4090);
    // A head claiming eleven records, one more than the ten that carry the longest entry, with
    // thirty ordinary entries after it.
    over_the_span.push_back({{"value", std::string(10000, 'o')}, {"span", 11}, {"records", 11}});
    for (const auto& e : mixed_entries(30)) over_the_span.push_back(e);
    // The cases with header {5000, …} mark fewer records in use than the 7000 entries written, and
    // the header of zeros marks none; only the last case expects the whole read to fail.
    return {
        {"a few entries", library_file({{"entries", mixed_entries(12)}})},
        {"entries across windows", library_file({{"entries", mixed_entries(9000)}})},
        {"entries across windows, packed", library_file({{"entries", mixed_entries(9000)}}, "packed")},
        {"an entry over the span maximum", library_file({{"entries", over_the_span}})},
        {"records in use end before the records",
         library_file({{"header", {5000, 0, 0, 0, 0, 0, 5000, 0}}, {"entries", mixed_entries(7000)}})},
        {"no record in use", library_file({{"header", {0, 0, 0, 0, 0, 0, 0, 0}}, {"entries", mixed_entries(5000)}})},
        {"all-zero records take slots from the end", library_file({{"raw_records", zero_gap}})},
        {"never written, kind 40",
         library_file({{"unwritten", {{"records", 10000}, {"fill", {{"fields", {{"3", 40}, {"12", 4}}}, {"name", "fill"}}}}}})},
        {"never written, all zero", library_file({{"unwritten", {{"records", 10000}}}})},
        {"an entry runs past the last record",
         library_file({{"header", {past_the_end_records, 0, 0, 0, 0, 0, past_the_end_records, 0}},
                       {"entries", past_the_end}}),
         true},
    };
}

// A named kind filter; an unset EntryKindFilter is treated as wanting every entry, both here and
// by the visit.
struct Filter {
    const char* name;
    EntryKindFilter wanted;
};

// "kinds 0 and 10" also takes entries whose kind field reads as zero, as unwritten records with an
// all-zero fill do.
const std::vector<Filter> kFilters = {
    {"every kind", {}},
    {"kind 40", [](std::int32_t kind) { return kind == 40; }},
    {"kinds 0 and 10", [](std::int32_t kind) { return kind == 0 || kind == 10; }},
    {"no kind", [](std::int32_t) { return false; }},
};

}  // namespace

TEST_F(RecordVisit, HandsOnWhatTheWholeReadGivesOfTheKindsAskedFor) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A fresh file is written for every case.
        const std::string path = write_glh_fixture(c.file);
        glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
        glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
        auto library = glh_open_library("lib", repository.get());
        ASSERT_TRUE(library) << library.reason();

        // The whole read is the reference the visit and the check are measured against.
        auto whole = glh_read_records(*library.value());
        ASSERT_EQ(whole.ok(), !c.fails) << whole.reason();
        std::vector<Seen> all;
        if (whole) {
            // Empty slots are skipped, since the visit hands on only entries.
            for (const auto& slot : whole->slots) {
                if (slot) all.push_back(seen(*slot));
            }
        }
        // The check must succeed or fail with the whole read and, on success, count every slot,
        // empty ones included, which is what length() gives.
        auto checked = glh_check_records(*library.value());
        EXPECT_EQ(checked.ok(), whole.ok());
        if (whole) {
            EXPECT_EQ(checked.value(), whole->length());
        }

        for (const Filter& filter : kFilters) {
            SCOPED_TRACE(filter.name);
            std::vector<Seen> expected;
            for (const Seen& s : all) {
                // The expected list is the filtered whole read, in forward order.
                if (!filter.wanted || filter.wanted(s.fields[kFieldKind])) expected.push_back(s);
            }
            for (const VisitOrder order : {VisitOrder::forward, VisitOrder::backward}) {
                SCOPED_TRACE(order == VisitOrder::forward ? "forward" : "backward");
                std::vector<Seen> visited;
                // The counts: entries is every entry met whatever the filter, handed_on only those
                // passed to the callback.
                auto counts = glh_visit_records(*library.value(), filter.wanted,
                                                [&](glh_entry& entry) { visited.push_back(seen(entry)); }, order);
                ASSERT_EQ(counts.ok(), whole.ok());
                // On failure the visit gives the same status and reason as the whole read and
                // calls the callback for nothing, so the failure is found before any entry is
                // handed on.
                if (!whole) {
                    EXPECT_EQ(counts.status(), whole.status());
                    EXPECT_EQ(counts.reason(), whole.reason());
                    EXPECT_TRUE(visited.empty());
                    continue;
                }
                // A backward visit must give the forward list reversed.
                if (order == VisitOrder::backward) expected = {expected.rbegin(), expected.rend()};
                EXPECT_EQ(counts->entries, all.size());
                EXPECT_EQ(counts->handed_on, visited.size());
                EXPECT_EQ(visited, expected);
                // Turns the list back into forward order.
                if (order == VisitOrder::backward) expected = {expected.rbegin(), expected.rend()};
            }
        }
    }
}

TEST_F(RecordVisit, FailsWithoutARecordDataset) {
    glh_library library;
    library.name = "lib";
    bool visited = false;
    // The order argument is left at its default; the library carries only a name, so it has no
    // record dataset to read.
    auto counts = glh_visit_records(library, {}, [&](glh_entry&) { visited = true; });
    expect_failed(counts, Status::not_found, "library lib has no record dataset");
    EXPECT_FALSE(visited);
}

// The unit and set records of the static information: the unit libraries in
// reading order, the set records of every GLC library backwards, as the
// records read whole give them.
TEST_F(RecordVisit, UnitAndSetRecordsComeInTheOrderOfTheWholeReads) {
    // Set entries cycle kinds 1, 30, 60 and 11; every fifth value has 1,200 characters and so
    // takes two records.
    json set_entries = json::array();
    for (int i = 0; i < 9000; ++i) {
        set_entries.push_back(entry_of(i % 4 == 0 ? 1 : i % 4 == 1 ? 30 : i % 4 == 2 ? 60 : 11, i,
                                       i % 5 == 0 ? std::string(1200, 's') : "s" + std::to_string(i)));
    }
    // Library "b" was never written; its 5000 records read as the fill, kind 60 with field 1 set
    // to 7.
    const json set_libraries = {
        {{"name", "a"}, {"entries", set_entries}},
        {{"name", "b"}, {"unwritten", {{"records", 5000}, {"fill", {{"fields", {{"1", 7}, {"3", 60}}}}}}}}};
    // The unit libraries: u1 written, u2 never written, with a fill of kind 10 and field 1 set to
    // 3.
    const json unit_libraries = {
        {{"name", "u1"}, {"entries", mixed_entries(6000)}},
        {{"name", "u2"}, {"unwritten", {{"records", 5000}, {"fill", raw_record(10, 3)}}}}};
    const json description = {{"repositories",
                               {{{"tag", "glc"}, {"libraries", set_libraries}},
                                {{"tag", "glm"}, {"libraries", unit_libraries}}}}};
    const std::string path = write_glh_fixture(description);

    // The whole reads, library by library.
    std::vector<Seen> units;
    std::vector<Seen> sets;
    {
        glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
        // Both repositories are tried with every name; a name a repository lacks fails to open and
        // is skipped.
        for (const char* tag : {"glm", "glc"}) {
            glh_repository_ptr repository = glh_find_repository(tag, 0, file.get());
            for (const char* name : {"u1", "u2", "a", "b"}) {
                auto library = glh_open_library(name, repository.get());
                if (!library) continue;
                auto whole = glh_read_records(*library.value());
                ASSERT_TRUE(whole) << whole.reason();
                for (const auto& slot : whole->slots) {
                    if (!slot) continue;
                    const std::int32_t kind = slot->kind();
                    // Every entry of the glm libraries counts as a unit record; of the glc ones
                    // only kinds 1, 30 and 60 count as set records, so kind 11 is left out.
                    if (std::string(tag) == "glm") {
                        units.push_back(seen(*slot));
                    } else if (kind == 1 || kind == 30 || kind == 60) {
                        sets.push_back(seen(*slot));
                    }
                }
            }
        }
    }
    // The collected set records are expected in backward order across the GLC libraries.
    sets = {sets.rbegin(), sets.rend()};

    std::vector<Seen> visited_units;
    std::size_t unit_entries = 0;
    // Passed: the path, null, the callback, an empty filter (every kind) and a counter of entries
    // met.
    auto from_glm = glh_visit_unit_records(
        path.c_str(), nullptr, [&](glh_entry& entry) { visited_units.push_back(seen(entry)); }, {}, &unit_entries);
    ASSERT_TRUE(from_glm) << from_glm.reason();
    EXPECT_EQ(from_glm.value(), 1);
    EXPECT_EQ(visited_units, units);
    // The counter holds every unit entry met.
    EXPECT_EQ(unit_entries, units.size());

    std::vector<Seen> only_tens;
    for (const Seen& s : units) {
        if (s.fields[kFieldKind] == 10) only_tens.push_back(s);
    }
    std::vector<Seen> visited_tens;
    unit_entries = 0;
    glh_visit_unit_records(
        path.c_str(), nullptr, [&](glh_entry& entry) { visited_tens.push_back(seen(entry)); },
        [](std::int32_t kind) { return kind == 10; }, &unit_entries);
    EXPECT_EQ(visited_tens, only_tens);
    // The counter still holds every entry met, not only the kind 10 ones handed on.
    EXPECT_EQ(unit_entries, units.size());

    std::vector<glh_entry> collected;
    // Fills the vector and returns how many entries it collected.
    auto count = glh_collect_set_records(path.c_str(), collected);
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), static_cast<int>(sets.size()));
    std::vector<Seen> collected_seen;
    for (const glh_entry& entry : collected) collected_seen.push_back(seen(entry));
    EXPECT_EQ(collected_seen, sets);
}
