// The rule catalogue walk of read_rule and the rule tables behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "api/reader.h"
#include "api/rules_catalogue.h"
#include "glh_fixture.h"
#include "glhreader.h"

using namespace glh::test;
using nlohmann::json;

namespace {

// Holds one rule as handed out by read_rule, with every text of the record copied into a
// std::string.
struct WalkedRule {
    std::string language;
    std::string text, letter, value_a, value_b, number, value_c, model_text, extra_text;
};

// Calls read_rule until it returns something other than 1, and keeps each record together with its
// language display name.
std::vector<WalkedRule> walk_rules(glh::Reader& reader) {
    std::vector<WalkedRule> rules;
    rule_record record;
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    while (reader.read_rule(&record, language) == 1) {
        rules.push_back({language, record.text, record.letter, record.value_a, record.value_b, record.number,
                         record.value_c, record.model_text, record.extra_text});
    }
    return rules;
}

// Only the glq repository is written, with three penalty libraries: C rules, C++ rules, and a
// general list for the other languages. Any set name then initialises with 1.
std::string catalogue_file(const std::vector<RuleSpec>& c, const std::vector<RuleSpec>& cpp,
                           const std::vector<RuleSpec>& general) {
    return write_glh_fixture(glh_description({repository(
        "glq", {penalty_library("$$VANT_C_PENALTIES$$", c), penalty_library("$$VANT_CPP_PENALTIES$$", cpp),
                penalty_library("$$VANT_PENALTIES$$", general)})}));
}

}  // namespace

TEST(ReadRule, WalksEveryLanguageInCodeOrderWithDisplayNames) {
    glh::Reader reader;
    const std::string path = catalogue_file({{1, 'S', " C one"}, {2, 'S', " C two"}}, {{3, 'C', " C++ three"}},
                                            {{4, 'X', " general four"}});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    const auto rules = walk_rules(reader);

    // The general library serves every code but 0, 2 and 6: 14 languages.
    std::vector<std::string> expected;
    // The names are listed in language code order from code 1. C is code 2 and C++ is code 6, each
    // taking its own library; every other name gets the general rule.
    const char* names[] = {"Fortran", "C", "Pascal", "Coral 66", "Ada", "C++", "Cobol", "PLM", "Assembler",
                           "Graphics", "PL1", "Algol", "Java", "Basic", "Ada95", "C#"};
    for (const char* name : names) {
        if (std::string(name) == "C") {
            // The leading blank of each rule text is dropped: " C one" comes back as "C one".
            expected.insert(expected.end(), {"C:C one", "C:C two"});
        } else if (std::string(name) == "C++") {
            expected.push_back("C++:C++ three");
        } else {
            expected.push_back(std::string(name) + ":general four");
        }
    }
    std::vector<std::string> walked;
    for (const auto& r : rules) walked.push_back(r.language + ":" + r.text);
    EXPECT_EQ(walked, expected);

    // After the end every call returns 0 and writes nothing.
    rule_record record{};
    char language[GLHREADER_LANGUAGE_NAME_SIZE] = "kept";
    EXPECT_EQ(reader.read_rule(&record, language), 0);
    EXPECT_STREQ(language, "kept");
    // The record was value-initialised, so a null text shows that read_rule wrote nothing into it.
    EXPECT_EQ(record.text, nullptr);
}

TEST(ReadRule, RecordTextsFollowTheRuleEntry) {
    glh::Reader reader;
    RuleSpec full{27, 'S', "  two blanks", 3, "\"M1:O:1\";", "extra words", 7, 8, 9};
    RuleSpec bare{28, '\0', " zero letter", 1, std::nullopt, std::nullopt};
    const std::string path = catalogue_file({}, {}, {full, bare});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    const auto rules = walk_rules(reader);
    ASSERT_GE(rules.size(), 2u);

    const WalkedRule& a = rules[0];
    EXPECT_EQ(a.language, "Fortran");
    EXPECT_EQ(a.text, " two blanks");  // one leading blank dropped
    EXPECT_EQ(a.letter, "S");
    // value_a, value_b and value_c come back as the text of the trailing 7, 8 and 9 of full.
    EXPECT_EQ(a.value_a, "7");
    EXPECT_EQ(a.value_b, "8");
    EXPECT_EQ(a.number, "27");
    EXPECT_EQ(a.value_c, "9");
    EXPECT_EQ(a.model_text, "\"M1:O:1\";");
    EXPECT_EQ(a.extra_text, "extra words");

    const WalkedRule& b = rules[1];
    // The single leading blank of bare is dropped. The zero letter gives an empty string, and the
    // absent optional texts give empty strings, not nulls.
    EXPECT_EQ(b.text, "zero letter");
    EXPECT_EQ(b.letter, "");
    EXPECT_EQ(b.model_text, "");
    EXPECT_EQ(b.extra_text, "");
}

TEST(ReadRule, LanguageStopsAtTheFirstRuleWithoutText) {
    glh::Reader reader;
    std::vector<RuleSpec> c;
    for (int i = 0; i < 8; ++i) c.push_back({i + 1, 'S', " rule " + std::to_string(i)});
    // With rule texts for entries 0 to 7, losing the text of entry 5 leaves only entries 0 to 4
    // for C.
    c[5].text.reset();  // key 5 has no rule text: the language ends before it
    const std::string path = catalogue_file(c, {}, {});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    int c_rules = 0;
    for (const auto& r : walk_rules(reader)) c_rules += r.language == "C";
    // Five C rules come back: entries 6 and 7 lie after the gap and are never reached.
    EXPECT_EQ(c_rules, 5);
}

TEST(ReadRule, ALanguageContributesAtMost999Rules) {
    glh::Reader reader;
    std::vector<RuleSpec> c;
    // 1002 C rules are written, but the count below stops at 999. The cap applies within one
    // language's library.
    for (int i = 0; i < 1002; ++i) c.push_back({i + 1, 'S', " r"});
    const std::string path = catalogue_file(c, {}, {});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    int c_rules = 0;
    for (const auto& r : walk_rules(reader)) c_rules += r.language == "C";
    EXPECT_EQ(c_rules, 999);
}

TEST(ReadRule, TextsLongerThanTheBuffersAreCut) {
    glh::Reader reader;
    const std::string long_text(500, 't');
    const std::string path = catalogue_file({}, {}, {{1, 'S', " " + long_text, 1, long_text, long_text}});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    rule_record record;
    // The language buffer is 8 bytes larger and filled with '#', so the result must carry its own
    // terminator.
    char language[GLHREADER_LANGUAGE_NAME_SIZE + 8];
    std::memset(language, '#', sizeof language);
    ASSERT_EQ(reader.read_rule(&record, language), 1);
    // Each of the three 500-character texts is cut to 299 characters, so these buffers hold 300
    // bytes.
    EXPECT_EQ(std::strlen(record.text), 299u);
    EXPECT_EQ(std::strlen(record.model_text), 299u);
    EXPECT_EQ(std::strlen(record.extra_text), 299u);
    EXPECT_STREQ(language, "Fortran");
}

TEST(ReadRule, RunsOncePerReader) {
    glh::Reader reader;
    const std::string path = catalogue_file({{1, 'S', " only"}}, {}, {});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    EXPECT_EQ(walk_rules(reader).size(), 1u);
    reader.reset();
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    // Even after reset and a new init the walk gives nothing: a reader walks the catalogue only
    // once.
    EXPECT_TRUE(walk_rules(reader).empty());
}

TEST(ReadRule, NothingWhenNoFileWasNamedFirst) {
    glh::Reader reader;
    rule_record record;
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    // Without a named file the first read returns 0.
    EXPECT_EQ(reader.read_rule(&record, language), 0);
    // The failed first read ends the walk for the reader.
    const std::string path = catalogue_file({{1, 'S', " only"}}, {}, {});
    ASSERT_EQ(reader.init_for_file(path.c_str(), "any"), 1);
    EXPECT_EQ(reader.read_rule(&record, language), 0);
}

TEST(RuleTable, LookupFindsTheFirstPresentEntryOfARule) {
    glh::RuleCatalogue catalogue;
    const std::string path = catalogue_file(
        {{12, 'S', " first"}, {12, 'S', " second"}, {12, 's', " lower"}, {13, 'S', " other"}}, {}, {});
    // Code 2 selects the C penalty library. The catalogue returns a table for it, or null if the
    // file cannot be read.
    glh::rule_table* table = catalogue.read_table(path.c_str(), 2);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->find(12, 'S'), nullptr);
    // Rule 12 S has two entries, and find returns the first. Its text is stored without the
    // leading blank.
    EXPECT_EQ(*table->find(12, 'S')->text, "first");
    // Letters are matched exactly, so 's' finds its own entry, not the 'S' ones.
    EXPECT_EQ(*table->find(12, 's')->text, "lower");
    EXPECT_EQ(table->find(14, 'S'), nullptr);

    // A refill with fewer rules leaves the old entries absent.
    const std::string smaller = catalogue_file({{13, 'S', " only"}}, {}, {});
    // Reading another file into the same code gives back the same table pointer, refilled in
    // place.
    ASSERT_EQ(catalogue.read_table(smaller.c_str(), 2), table);
    EXPECT_EQ(table->find(12, 'S'), nullptr);
    ASSERT_NE(table->find(13, 'S'), nullptr);
}

TEST(RuleTable, MissingLibraryEmptiesAFilledTable) {
    glh::RuleCatalogue catalogue;
    const std::string path = catalogue_file({{12, 'S', " first"}}, {}, {});
    const std::string without = write_glh_fixture(glh_description({repository("glq", {results_library("x", {})})}));
    glh::rule_table* table = catalogue.read_table(path.c_str(), 2);
    ASSERT_NE(table, nullptr);
    // A file without the C penalty library still returns the same table, now with entry 0 marked
    // absent.
    ASSERT_EQ(catalogue.read_table(without.c_str(), 2), table);
    EXPECT_FALSE((*table)[0].present());
    // A file that cannot be opened gives null.
    EXPECT_EQ(catalogue.read_table("/nonexistent.glh", 2), nullptr);
}
