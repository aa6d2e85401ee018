/*
 * Checks that split_line cuts a line at every occurrence of one separator character, in reading or
 * reversed order. It also checks that split_line_at_any cuts at the earliest of several separator
 * strings and tags each piece with the separator that ended it.
 */
#include "util/line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace glh {
namespace {

std::vector<std::string> texts_of(const charlist& list) { return {list.begin(), list.end()}; }

TEST(SplitLine, AtEverySeparator) {
    struct Case {
        const char* line;
        std::vector<std::string> pieces;  // in reading order
    };
    const std::vector<Case> cases = {
        {"C/C++", {"C", "C++"}},  {"a/b/", {"a", "b", ""}}, {"/a", {"", "a"}},
        {"a//b", {"a", "", "b"}}, {"abc", {"abc"}},         {"", {""}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(null)");
        EXPECT_EQ(texts_of(split_line(c.line, '/', true)), c.pieces);
        // Passing false must give the same pieces as true, last piece first. A null line gives no
        // pieces in either order, while an empty line gives one empty piece.
        const std::vector<std::string> reversed(c.pieces.rbegin(), c.pieces.rend());
        EXPECT_EQ(texts_of(split_line(c.line, '/', false)), reversed);
    }
}

TEST(SplitLine, AtEarliestOfSeveralSeparators) {
    using Pieces = std::vector<std::pair<std::string, std::int32_t>>;
    struct Case {
        const char* line;
        std::vector<std::string> separators;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"a=b;c", {";", "="}, {{"a", 1}, {"b", 0}, {"c", -1}}},
        {"x->y::z", {"::", "->"}, {{"x", 1}, {"y", 0}, {"z", -1}}},
        {"a==b", {"==", "="}, {{"a", 0}, {"b", -1}}},  // a tie goes to the first listed
        {"a==b", {"=", "=="}, {{"a", 0}, {"", 0}, {"b", -1}}},
        {"a;", {";"}, {{"a", 0}, {"", -1}}},
        {"plain", {"", ";"}, {{"plain", -1}}},
        {"", {";"}, {{"", -1}}},
        {nullptr, {";"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(null)");
        const string_int_list list = split_line_at_any(c.line, c.separators);
        Pieces pieces;
        // The text is optional, so value_or makes an absent text visible. The number is the index
        // in c.separators of the separator that ended the piece, and -1 marks the last piece.
        for (const string_int& node : list) pieces.emplace_back(node.text.value_or("(null)"), node.number);
        EXPECT_EQ(pieces, c.pieces);
    }
}

}  // namespace
}  // namespace glh
