// The name pool of the static-information store: each distinct name held
// once, and views that stay valid while the pool grows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "static_info/name_pool.h"

using glh::NamePool;

TEST(NamePool, EqualNamesAreHeldOnceAndViewsSurviveGrowth) {
    NamePool pool;
    const std::string long_name(40000, 'L');  // longer than a quarter of a block
    const std::vector<std::string> names = {"", "a", "b", "ab", long_name, std::string(1000, 'x'), std::string("a\0b", 3)};
    std::vector<std::string_view> first;
    for (const std::string& name : names) first.push_back(pool.intern(name));
    // Enough further names to grow the table and fill many blocks.
    for (int i = 0; i < 200000; ++i) pool.intern("name " + std::to_string(i));
    EXPECT_EQ(pool.size(), names.size() + 200000);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i], names[i]);
        const std::string_view again = pool.intern(names[i]);
        EXPECT_EQ(again, names[i]);
        EXPECT_EQ(again.data(), first[i].data());  // the same copy
    }
    EXPECT_EQ(pool.size(), names.size() + 200000);
    // A view into the pool itself interns as the name it shows.
    EXPECT_EQ(pool.intern(first[4]).data(), first[4].data());
    EXPECT_EQ(pool.intern(first[4].substr(1)), long_name.substr(1));
    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.intern("a"), "a");
}
