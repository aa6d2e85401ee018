/*
 * Exercises the list types through their public calls: insertion at the head, at the tail or in
 * sorted order, lookups by one or more keys with optional case folding, and the operations every
 * list shares, such as reverse, append, release and count. Each test reads a list back through
 * contents, which walks it with range-for and projects each node into a vector, so a whole order
 * can be compared at once. Node addresses returned by add or find are compared with positions
 * counted from begin() to prove which node a lookup hit.
 */
#include "util/list_kit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace glh {
namespace {

template <typename List, typename Project>
auto contents(const List& list, Project project) {
    std::vector<decltype(project(*list.begin()))> values;
    for (const auto& node : list) values.push_back(project(node));
    return values;
}

std::vector<std::int32_t> values_of(const int_list& list) {
    return contents(list, [](std::int32_t v) { return v; });
}

std::vector<std::string> texts_of(const charlist& list) {
    return contents(list, [](const std::string& text) { return text; });
}

// int_list -----------------------------------------------------------------------

TEST(IntList, SortedInsertKeepsAscendingSetOrder) {
    int_list list;
    // Sorted insert drops the repeated 3 and 9 and places both int32 extremes. The minimum is
    // written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    for (std::int32_t value : {9, 3, 7, 3, -2, 9, 2147483647, -2147483647 - 1}) list.insert(value, true);
    EXPECT_EQ(values_of(list), (std::vector<std::int32_t>{-2147483647 - 1, -2, 3, 7, 9, 2147483647}));
}

TEST(IntList, UnsortedInsertPrependsAndKeepsDuplicates) {
    int_list list;
    // Unsorted insert puts each value at the head, so the input comes back reversed and both 2s
    // stay.
    for (std::int32_t value : {0, 1, 2, 2, 16}) list.insert(value, false);
    EXPECT_EQ(values_of(list), (std::vector<std::int32_t>{16, 2, 2, 1, 0}));
    ASSERT_NE(list.find(2), nullptr);
    // find walks from the head, so with 16, 2, 2, 1, 0 it returns the node at position 1, which is
    // the 2 inserted last.
    EXPECT_EQ(list.find(2), &*std::next(list.begin()));
    EXPECT_EQ(list.find(5), nullptr);
}

// Operations shared by every list, shown on int_pair_list --------------------

TEST(KitList, ReverseAppendRelease) {
    int_pair_list a;
    // With false, add appends at the tail here, so a holds 1 then 2 until the reverse below.
    a.add(1, 10, false);
    a.add(2, 20, false);
    int_pair_list b;
    b.add(3, 30, false);
    const int_pair* moved = b.first();

    // reverse returns the new head, and first() must report the same node.
    const int_pair* head = a.reverse();
    EXPECT_EQ(head, a.first());
    EXPECT_EQ(head->first, 2);

    a.append(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(contents(a, [](const int_pair& p) { return p.first; }), (std::vector<std::int32_t>{2, 1, 3}));
    EXPECT_EQ(&*std::prev(a.end()), moved);  // nodes are moved, not copied

    // Appending a list to itself is expected to leave its three nodes as they were.
    a.append(std::move(a));
    EXPECT_EQ(a.count(), 3u);

    a.release();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.first(), nullptr);
    EXPECT_EQ(a.reverse(), nullptr);
}

// int_pair_list ------------------------------------------------------------------

TEST(IntPairList, AddFindAndCount) {
    int_pair_list list;
    // The third argument picks the end: false appends and true prepends, which gives (0,5), (0,0),
    // (1,0), (1,3).
    EXPECT_TRUE(list.add(0, 0, false));
    EXPECT_TRUE(list.add(1, 0, false));
    EXPECT_TRUE(list.add(0, 5, true));
    EXPECT_TRUE(list.add(1, 3, false));
    EXPECT_EQ(contents(list, [](const int_pair& p) { return std::make_pair(p.first, p.second); }),
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 5}, {0, 0}, {1, 0}, {1, 3}}));

    EXPECT_TRUE(list.contains(1, 3));
    EXPECT_FALSE(list.contains(3, 1));
    ASSERT_NE(list.find_first(1), nullptr);
    // find_first matches only the first member and returns the earliest node from the head, so it
    // finds (1, 0) rather than (1, 3).
    EXPECT_EQ(list.find_first(1)->second, 0);
    EXPECT_EQ(list.find_first(7), nullptr);

    // Worked counts: the first member is 1 in (1,0) and (1,3), giving first_nonzero 2; the two 0s
    // give first_zero 2; and (0,0) and (1,0) give second_zero 2.
    const int_pair_counts counts = list.count_pairs();
    EXPECT_EQ(counts.nodes, 4u);
    EXPECT_EQ(counts.first_nonzero, 2u);
    EXPECT_EQ(counts.first_zero, 2u);
    EXPECT_EQ(counts.second_zero, 2u);
}

// string_int_list ----------------------------------------------------------------

TEST(StringIntList, FindDistinguishesNullFromEmpty) {
    string_int_list list;
    const string_int* rule_s = list.add(12, "S", false);
    // A null text is stored as an empty optional, which is distinct from the empty string given to
    // number 13.
    const string_int* rule_null = list.add(12, nullptr, false);
    const string_int* rule_empty = list.add(13, "", false);
    ASSERT_NE(rule_s, nullptr);
    ASSERT_NE(rule_null, nullptr);
    ASSERT_NE(rule_empty, nullptr);
    EXPECT_FALSE(rule_null->text.has_value());

    struct Case {
        std::int32_t number;
        const char* text;
        bool case_sensitive;
        const string_int* expected;
    };
    // find needs both the number and the text to match, with case folding chosen per call. A null
    // text matches only the node stored without text, and a null never matches an empty text.
    const std::vector<Case> cases = {
        {12, "s", false, rule_s},  {12, "S", true, rule_s},        {12, "s", true, nullptr},
        {12, nullptr, true, rule_null}, {13, "", true, rule_empty}, {13, nullptr, true, nullptr},
        {120, "S", false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.find(c.number, c.text, c.case_sensitive), c.expected)
            << c.number << " " << (c.text ? c.text : "(null)");
    }
}

TEST(StringIntList, CopyIsDeepAndNewestFirst) {
    string_int_list list;
    list.add(1, "one", false);
    list.add(2, nullptr, false);
    list.add(3, "three", false);
    // copy returns an optional list. The test expects a value, the newest added node first, and
    // the absent text still absent.
    std::optional<string_int_list> copy = list.copy();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(contents(*copy, [](const string_int& n) { return std::make_pair(n.number, n.text); }),
              (std::vector<std::pair<std::int32_t, std::optional<std::string>>>{
                  {3, "three"}, {2, std::nullopt}, {1, "one"}}));

    // Changing a text in the copy leaves the original node alone, so the copy owns separate
    // strings.
    copy->first()->text = "changed";
    EXPECT_EQ(list.find(3, "three", true)->text, "three");
}

// charlist -----------------------------------------------------------------------

TEST(Charlist, AddOrderAndFind) {
    charlist list;
    std::string owned = "second";
    // Here false appends and true prepends, giving first, second, then Third and the null at the
    // tail.
    EXPECT_TRUE(list.add(owned.c_str(), false));
    EXPECT_TRUE(list.add("first", true));
    list.add_tail("Third");
    // A null text is accepted and read back as an empty string.
    EXPECT_TRUE(list.add(nullptr, false));
    owned = "overwritten";  // the list keeps its own copy
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"first", "second", "Third", ""}));

    // The case-insensitive find matches Third at position 2; the case-sensitive one misses it.
    EXPECT_EQ(list.find("third", false), &*std::next(list.begin(), 2));
    EXPECT_EQ(list.find("third", true), nullptr);
    EXPECT_EQ(list.find("", true), &*std::prev(list.end()));
    // A null needle matches nothing, not even the stored empty text.
    EXPECT_EQ(list.find(nullptr, true), nullptr);
}

TEST(Charlist, Compare) {
    auto make = [](std::vector<const char*> texts) {
        charlist list;
        for (const char* text : texts) list.add_tail(text);
        return list;
    };
    struct Case {
        std::vector<const char*> a;
        std::vector<const char*> b;
        bool case_sensitive;
        bool equal;
    };
    // Lists are equal only with the same length and the same texts in the same order. A null text
    // compares equal to an empty one, and two empty lists are equal.
    const std::vector<Case> cases = {
        {{"a", "b"}, {"a", "b"}, true, true},   {{"a", "b"}, {"a"}, true, false},
        {{"a", "B"}, {"a", "b"}, true, false},  {{"a", "B"}, {"a", "b"}, false, true},
        {{"a", nullptr}, {"a", ""}, true, true}, {{}, {}, true, true},
        {{"a", "b"}, {"b", "a"}, true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(compare_charlists(make(cases[i].a), make(cases[i].b), cases[i].case_sensitive), cases[i].equal)
            << "case " << i;
    }
}

// Text pair lists -------------------------------------------------------------------

TEST(TextPairList, FindByFirstOrSecond) {
    text_pair_list list;
    // With the flag true, add puts Beta at the head, ahead of Alpha.
    const text_pair* alpha = list.add("Alpha", "one", false);
    const text_pair* beta = list.add("Beta", "Two", true);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(list.first(), beta);

    // The second argument picks the member searched, false for the first text and true for the
    // second; the third turns on case sensitivity.
    EXPECT_EQ(list.find("alpha", false, false), alpha);
    EXPECT_EQ(list.find("alpha", false, true), nullptr);
    EXPECT_EQ(list.find("two", true, false), beta);
    EXPECT_EQ(list.find("Two", false, true), nullptr);
    EXPECT_EQ(list.find(nullptr, false, false), nullptr);
}

TEST(TextPairNumberList, AddKeepsAllFields) {
    text_pair_number_list list;
    // A null second text reads back as an empty string.
    list.add("a", nullptr, 7, false);
    list.add("b", "c", -1, true);
    EXPECT_EQ(contents(list, [](const text_pair_number& n) { return n.first + "|" + n.second + "|" +
                                                                     std::to_string(n.number); }),
              (std::vector<std::string>{"b|c|-1", "a||7"}));
}

// number_pair_text_list --------------------------------------------------------------

TEST(NumberPairTextList, FindWithOptionalKeys) {
    number_pair_text_list list;
    EXPECT_TRUE(list.add(1, 6, "main.c", false));
    EXPECT_TRUE(list.add(2, 2, "Util.c", false));
    EXPECT_TRUE(list.add(0, 0, "MISRA-C:2004", true));
    const number_pair_text* model = &*list.begin();
    const number_pair_text* main_c = &*std::next(list.begin());
    const number_pair_text* util_c = &*std::next(list.begin(), 2);

    struct Case {
        std::optional<std::int32_t> first;
        std::optional<std::int32_t> second;
        const char* text;
        bool case_sensitive;
        const number_pair_text* expected;
    };
    // An absent number or a null text acts as a wildcard. find returns the first node from the
    // head that matches every given key, so with no keys at all it returns the head.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, nullptr, true, model},
        {1, std::nullopt, nullptr, true, main_c},
        {std::nullopt, 2, nullptr, true, util_c},
        {std::nullopt, std::nullopt, "util.c", false, util_c},
        {std::nullopt, std::nullopt, "util.c", true, nullptr},
        {2, 6, nullptr, true, nullptr},
        {1, 6, "main.c", true, main_c},
        {1, 6, "Util.c", true, nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(list.find(c.first, c.second, c.text, c.case_sensitive), c.expected) << "case " << i;
    }

    // release_first drops only the head; the remaining nodes keep their addresses, so main_c is
    // now first.
    list.release_first();
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.first(), main_c);
}

}  // namespace
}  // namespace glh
