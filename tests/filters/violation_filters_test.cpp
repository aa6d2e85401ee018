// The file, procedure and rule filters and the test every violation passes.
#include <gtest/gtest.h>

#include "filters/violation_filters.h"
#include "glhreader.h"

using glh::violation_facts;
using glh::violation_passes_filters;

namespace {

violation_facts violation(int module, int procedure, int rule, char letter) {
    return violation_facts{module, procedure, 1, rule, letter};
}

}  // namespace

TEST(Filters, EmptyFiltersPassEverything) {
    EXPECT_TRUE(violation_passes_filters(violation(1, 0, 12, 'S')));
    EXPECT_TRUE(violation_passes_filters(violation(-5, -1, 0, '\0')));
}

TEST(Filters, FileFilterKeepsListedModules) {
    set_file_filter(9);
    set_file_filter(3);
    set_file_filter(9);
    EXPECT_TRUE(violation_passes_filters(violation(3, 0, 1, 'S')));
    EXPECT_TRUE(violation_passes_filters(violation(9, 2, 1, 'S')));
    EXPECT_FALSE(violation_passes_filters(violation(4, 0, 1, 'S')));
}

TEST(Filters, ProcedureFilterNeedsModuleAndProcedure) {
    ASSERT_EQ(add_procedure_filter(4, 2), 1);
    EXPECT_TRUE(violation_passes_filters(violation(4, 2, 1, 'S')));
    EXPECT_FALSE(violation_passes_filters(violation(4, 0, 1, 'S')));
    EXPECT_FALSE(violation_passes_filters(violation(5, 2, 1, 'S')));
}

TEST(Filters, RuleFilterMatchesNumberAndLetterInAnyCase) {
    ASSERT_EQ(add_rule_filter("12 S"), 1);
    EXPECT_TRUE(violation_passes_filters(violation(1, 0, 12, 'S')));
    EXPECT_TRUE(violation_passes_filters(violation(1, 0, 12, 's')));
    EXPECT_FALSE(violation_passes_filters(violation(1, 0, 12, 'C')));
    EXPECT_FALSE(violation_passes_filters(violation(1, 0, 120, 'S')));
    EXPECT_FALSE(violation_passes_filters(violation(1, 0, 12, '\0')));
}

struct RuleTextCase {
    const char* text;
    int result;
    int number;
    char letter;
};

class RuleText : public ::testing::TestWithParam<RuleTextCase> {};

TEST_P(RuleText, ReadsANumberThenOneCharacter) {
    const RuleTextCase& c = GetParam();
    EXPECT_EQ(add_rule_filter(c.text), c.result);
    if (c.result == 1) {
        EXPECT_TRUE(violation_passes_filters(violation(1, 0, c.number, c.letter)));
        EXPECT_FALSE(violation_passes_filters(violation(1, 0, c.number ^ 1, c.letter)));
    } else {
        // Nothing was added: the filter is still empty.
        EXPECT_TRUE(violation_passes_filters(violation(1, 0, 999, 'Q')));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, RuleText,
                         ::testing::Values(RuleTextCase{"12 S", 1, 12, 'S'}, RuleTextCase{"12    S", 1, 12, 'S'},
                                           RuleTextCase{"12S", 1, 12, 'S'},
                                           RuleTextCase{"12 S and more words", 1, 12, 'S'},
                                           RuleTextCase{"  -3 x", 1, -3, 'x'}, RuleTextCase{"12", 0, 0, 0},
                                           RuleTextCase{"12   ", 0, 0, 0}, RuleTextCase{"S", 0, 0, 0},
                                           RuleTextCase{"", 0, 0, 0}, RuleTextCase{nullptr, 0, 0, 0},
                                           RuleTextCase{"99999999999999 S", 1, 2147483647, 'S'}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Filters, EveryNonEmptyFilterMustPass) {
    set_file_filter(4);
    add_procedure_filter(5, 1);
    EXPECT_FALSE(violation_passes_filters(violation(4, 1, 1, 'S')));
    EXPECT_FALSE(violation_passes_filters(violation(5, 1, 1, 'S')));
}

TEST(Filters, ResetReleasesAllFilters) {
    set_file_filter(4);
    add_procedure_filter(4, 1);
    add_rule_filter("1 S");
    EXPECT_FALSE(violation_passes_filters(violation(7, 2, 3, 'C')));
    reset_glh_reading();
    EXPECT_TRUE(violation_passes_filters(violation(7, 2, 3, 'C')));
}
