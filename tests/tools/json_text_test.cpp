// Texts in the tool's JSON outputs: the stored texts are single bytes of no
// fixed encoding, and every document must still be valid UTF-8 JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_output.h"

using glh::tool::json_string;

TEST(ToolJsonText, EscapesAndRepairsWhatIsNotUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\n\r\t\x01\x1f", "\"\\n\\r\\t\\u0001\\u001f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},  // UTF-8 kept
        {"caf\xe9", "\"caf\xc3\xa9\""},                  // Latin-1 é
        {"\xc3", "\"\xc3\x83\""},                        // a sequence cut short
        {"\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},            // an overlong form
        {"\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},  // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json);
        EXPECT_TRUE(nlohmann::json::accept(c.json)) << c.json;
    }
}
