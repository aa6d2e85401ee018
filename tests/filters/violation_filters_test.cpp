// The file, procedure and rule filters and the test every violation passes.
#include <gtest/gtest.h>

#include <ostream>

#include "api/reader.h"
#include "filters/violation_filters.h"

using glh::ViolationFilters;
using glh::violation_facts;

namespace {

// Builds facts with the third field fixed at 1, so the tests vary only module, procedure, rule
// number and letter.
violation_facts violation(int module, int procedure, int rule, char letter) {
    return violation_facts{module, procedure, 1, rule, letter};
}

}  // namespace

// An empty filter set passes even a negative module, a procedure of -1 and a zero letter.
TEST(Filters, EmptyFiltersPassEverything) {
    const ViolationFilters filters;
    EXPECT_TRUE(filters.passes(violation(1, 0, 12, 'S')));
    EXPECT_TRUE(filters.passes(violation(-5, -1, 0, '\0')));
}

// Module 9 is added twice and still passes. Any listed module passes, and module 4, which is not
// listed, fails.
TEST(Filters, FileFilterKeepsListedModules) {
    ViolationFilters filters;
    filters.add_file(9);
    filters.add_file(3);
    filters.add_file(9);
    EXPECT_TRUE(filters.passes(violation(3, 0, 1, 'S')));
    EXPECT_TRUE(filters.passes(violation(9, 2, 1, 'S')));
    EXPECT_FALSE(filters.passes(violation(4, 0, 1, 'S')));
}

// The pair (4, 2) must match as a whole: the same procedure in module 5, or module 4 with
// procedure 0, fails.
TEST(Filters, ProcedureFilterNeedsModuleAndProcedure) {
    ViolationFilters filters;
    ASSERT_TRUE(filters.add_procedure(4, 2));
    EXPECT_TRUE(filters.passes(violation(4, 2, 1, 'S')));
    EXPECT_FALSE(filters.passes(violation(4, 0, 1, 'S')));
    EXPECT_FALSE(filters.passes(violation(5, 2, 1, 'S')));
}

// Rule 120 fails, so the whole number is compared rather than a prefix. The letter matches in
// either case, and a zero letter never matches.
TEST(Filters, RuleFilterMatchesNumberAndLetterInAnyCase) {
    ViolationFilters filters;
    ASSERT_TRUE(filters.add_rule("12 S"));
    EXPECT_TRUE(filters.passes(violation(1, 0, 12, 'S')));
    EXPECT_TRUE(filters.passes(violation(1, 0, 12, 's')));
    EXPECT_FALSE(filters.passes(violation(1, 0, 12, 'C')));
    EXPECT_FALSE(filters.passes(violation(1, 0, 120, 'S')));
    EXPECT_FALSE(filters.passes(violation(1, 0, 12, '\0')));
}

// result is what add_rule_filter should return. number and letter are the rule the filter should
// then match, and are used only when result is 1.
struct RuleTextCase {
    const char* text;
    int result;
    int number;
    char letter;
};

// Shown in the test's name by CTest and in failures.
void PrintTo(const RuleTextCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class RuleText : public ::testing::TestWithParam<RuleTextCase> {};

// Through a reader, whose result is that of add_rule_filter.
TEST_P(RuleText, ReadsANumberThenOneCharacter) {
    const RuleTextCase& c = GetParam();
    glh::Reader reader;
    EXPECT_EQ(reader.add_rule_filter(c.text), c.result);
    const ViolationFilters& filters = reader.filters();
    if (c.result == 1) {
        EXPECT_TRUE(filters.passes(violation(1, 0, c.number, c.letter)));
        // Flipping the lowest bit always gives a different number that must fail: 12 becomes 13,
        // -3 becomes -4, and 2147483647 becomes 2147483646.
        EXPECT_FALSE(filters.passes(violation(1, 0, c.number ^ 1, c.letter)));
    } else {
        // Nothing was added: the filter is still empty.
        EXPECT_TRUE(filters.passes(violation(1, 0, 999, 'Q')));
    }
}

// Spaces between number and letter are optional, trailing words are ignored, and a leading space
// or sign is accepted. A missing number or letter, or null text, returns 0. An overflowing number
// is clamped to 2147483647.
INSTANTIATE_TEST_SUITE_P(Texts, RuleText,
                         ::testing::Values(RuleTextCase{"12 S", 1, 12, 'S'}, RuleTextCase{"12    S", 1, 12, 'S'},
                                           RuleTextCase{"12S", 1, 12, 'S'},
                                           RuleTextCase{"12 S and more words", 1, 12, 'S'},
                                           RuleTextCase{"  -3 x", 1, -3, 'x'}, RuleTextCase{"12", 0, 0, 0},
                                           RuleTextCase{"12   ", 0, 0, 0}, RuleTextCase{"S", 0, 0, 0},
                                           RuleTextCase{"", 0, 0, 0}, RuleTextCase{nullptr, 0, 0, 0},
                                           RuleTextCase{"99999999999999 S", 1, 2147483647, 'S'}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Both filters must pass. Module 4 fails the procedure filter, and module 5 with procedure 1 fails
// the file filter.
TEST(Filters, EveryNonEmptyFilterMustPass) {
    ViolationFilters filters;
    filters.add_file(4);
    filters.add_procedure(5, 1);
    EXPECT_FALSE(filters.passes(violation(4, 1, 1, 'S')));
    EXPECT_FALSE(filters.passes(violation(5, 1, 1, 'S')));
}

// The violation fails all three filters before the reset and passes after it, so the reset cleared
// every filter kind.
TEST(Filters, ResetReleasesAllFilters) {
    glh::Reader reader;
    reader.set_file_filter(4);
    reader.add_procedure_filter(4, 1);
    reader.add_rule_filter("1 S");
    EXPECT_FALSE(reader.filters().passes(violation(7, 2, 3, 'C')));
    reader.reset();
    EXPECT_TRUE(reader.filters().passes(violation(7, 2, 3, 'C')));
}
