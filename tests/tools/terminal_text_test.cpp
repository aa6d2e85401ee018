// Texts of a GLH file shown on a terminal: control characters in them
// (escape sequences that clear the screen or set the window title, a
// carriage return that writes over the line) are escaped in every text
// output and error line, while UTF-8 letters are shown as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "glh_fixture.h"
#include "tool_output.h"
#include "tool_run.h"

using namespace glh::test;
using glh::tool::printable;

TEST(ToolTerminalText, EscapesControlCharactersAndKeepsUtf8) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain src\\main.c", "plain src\\main.c"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"\r\n\t\x07\x7f", "\\x0d\\x0a\\x09\\x07\\x7f"},
        {"gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac", "gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac"},  // UTF-8 kept
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},  // CSI, a C1 control, in UTF-8
        {"\x9b" "31m caf\xe9", "\\x9b31m caf\\xe9"},  // bytes that are not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown);
}

namespace {

// A set, file, procedure, rule text and model whose names would drive a
// terminal, and a procedure named in UTF-8.
std::string controlling_file() {
    const std::vector<FileSpec> files = {{"src/\x1b[2Ja.c", 1, 2}};
    const std::vector<RuleSpec> rules = {
        {12, 'S', " Loop\rbody \x1b]0;title\x07 \xc2\x9b" "31m", 1, "\"Model\x1b[5m:M:1\";"}};
    return write_glh_fixture(glh_description(
        {repository("glt", {file_information_library("set\x1b[1m", files)}),
         repository("glc", {set_files_library("set\x1b[1m", files)}),
         repository("glq", {penalty_library("$$VANT_C_PENALTIES$$", rules),
                            {{"name", "$$VANT_C_MODELS$$"},
                             {"entries", {{{"fields", {{"3", 80}}}, {"value", "Model\x1b[5m"}}}}},
                            results_library("set\x1b[1m", {{"gr\xc3\xb6\xc3\x9f" "e\x07", 1, 1, {{1, 12, 'S', 3, 3}}}})})}));
}

// True when the text holds a control character other than the line break:
// C0, DEL, or C1 (raw or in UTF-8).
bool holds_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
        if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return true;
        if (byte >= 0x80 && byte < 0xa0 && (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0xc2)) return true;
    }
    return false;
}

}  // namespace

TEST(GlhTerminalOutput, StoredControlCharactersAreEscapedInTextAndErrorLines) {
    const std::string glh = controlling_file();
    const std::vector<std::vector<std::string>> commands = {
        {"files", glh},
        {"rules", glh},
        {"models", glh},
        {"violations", glh},
        {"violations", glh, "--format", "markdown"},
        {"summary", glh, "--model", "model\x1b[5m"},
        {"summary", glh, "--format", "markdown"},
        {"violations", glh, "--set", "other"},          // the error line lists the sets
        {"violations", glh, "--class", "A\x1b[2J\r"},  // and names the class asked for
    };
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments[0] + " " + (arguments.size() > 2 ? arguments[2] : ""));
        const ToolRun run = run_tool(arguments);
        EXPECT_FALSE(holds_control(run.out + run.err)) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find("\\x1b"), std::string::npos) << run.out << run.err;
    }
    const ToolRun listed = run_tool({"violations", glh});
    EXPECT_NE(listed.out.find("gr\xc3\xb6\xc3\x9f" "e\\x07"), std::string::npos) << listed.out;
}
