// A libFuzzer harness: the bytes are a list of edits to the bundled example's
// description (a number, a text or a list element changed, dropped or
// repeated, a member removed), so that every input is a GLH file our writer
// can write and the reading layers meet every shape of layout the
// description can take. Each file written is read through every entry
// point, through a reader by handle and through the tool's exporters,
// twice, checking that
// - nothing crashes and no sanitizer reports;
// - no HDF5 object stays open after a reset or a close;
// - no entry point writes past the buffers it is given;
// - the second read gives what the first gave.
// Inputs the writer refuses are skipped.
#include <fuzzer/FuzzedDataProvider.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "glh_reader.h"
#include "glhreader.h"
#include "glh/repository_library.h"
#include "hdf/hdf_access.h"
#include "tool_main.h"
#include "writer/glh_writer.h"

using nlohmann::json;

namespace {

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "glh_fuzzer: %s\n", what.c_str());
    std::abort();
}

const json& example() {
    static const json description = [] {
        std::ifstream in(GLH_EXAMPLE_DESCRIPTION);
        json parsed = json::parse(in, nullptr, false);
        if (parsed.is_discarded()) fault("cannot read " GLH_EXAMPLE_DESCRIPTION);
        return parsed;
    }();
    return description;
}

// Every node of the tree, in document order, with its parent.
void collect(json& node, json* parent, std::vector<std::pair<json*, json*>>& nodes) {
    nodes.emplace_back(&node, parent);
    if (node.is_object() || node.is_array()) {
        for (auto& child : node) collect(child, &node, nodes);
    }
}

// Applies one edit chosen by the bytes; false when the bytes ran out.
bool edit(json& description, FuzzedDataProvider& bytes) {
    if (bytes.remaining_bytes() == 0) return false;
    std::vector<std::pair<json*, json*>> nodes;
    collect(description, nullptr, nodes);
    auto& [node, parent] = nodes[bytes.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - 1)];
    switch (bytes.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:  // a number changed: small values mostly, any now and then
            if (node->is_number()) {
                *node = bytes.ConsumeBool() ? bytes.ConsumeIntegralInRange<std::int32_t>(-3, 40)
                                            : bytes.ConsumeIntegral<std::int32_t>();
            }
            break;
        case 1:  // a text changed
            if (node->is_string()) *node = bytes.ConsumeRandomLengthString(400);
            break;
        case 2:  // an element dropped
            if (parent != nullptr && parent->is_array()) {
                for (std::size_t i = 0; i < parent->size(); ++i) {
                    if (&(*parent)[i] == node) {
                        parent->erase(i);
                        break;
                    }
                }
            }
            break;
        case 3:  // an element repeated
            if (parent != nullptr && parent->is_array() && parent->size() < 64) parent->push_back(json(*node));
            break;
        case 4:  // a member removed
            if (node->is_object() && !node->empty()) {
                auto member = node->begin();
                std::advance(member, bytes.ConsumeIntegralInRange<std::size_t>(0, node->size() - 1));
                node->erase(member);
            }
            break;
        default:  // a key made unreadable, or records left unwritten
            if (node->is_object() && node->contains("key") && node->contains("entries")) {
                node->erase("entries");
                (*node)["damage"] = bytes.ConsumeBool() ? json("unreadable") : json("three integers");
            } else if (node->is_object() && node->contains("name") && node->contains("entries") &&
                       !node->contains("indexes")) {
                (*node)["entries"] = json::array();
                (*node)["unwritten"] = {{"records", bytes.ConsumeIntegralInRange<int>(0, 2000)},
                                        {"fill", {{"fields", {{"3", bytes.ConsumeIntegralInRange<int>(0, 90)}}}}}};
            }
            break;
    }
    return true;
}

std::string file_path() {
    static const std::string path = "glh-fuzz-" + std::to_string(getpid()) + ".glh";
    return path;
}

// Open HDF5 objects but the shared record type, which lives while HDF5 is
// started.
int open_hdf5_objects() {
    const ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
    if (count <= 0) return static_cast<int>(count);
    std::vector<hid_t> ids(static_cast<std::size_t>(count));
    const ssize_t listed = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_ALL, ids.size(), ids.data());
    int open = 0;
    for (ssize_t i = 0; i < listed; ++i) {
        if (ids[static_cast<std::size_t>(i)] != glh::glh_record_type()) ++open;
    }
    return open;
}

void expect_nothing_open(const char* after) {
    if (glh::hdf::open_file_count() != 0 || open_hdf5_objects() != 0) {
        fault(std::string("HDF5 objects left open after ") + after);
    }
}

// A caller's buffer with guard bytes after it that no entry point may touch.
template <std::size_t Size>
struct Guarded {
    static constexpr unsigned char kGuard = 0xA5;
    char text[Size];
    unsigned char guard[32];
    Guarded() {
        std::memset(text, 0, Size);
        std::memset(guard, kGuard, sizeof guard);
    }
    void check(const char* what) const {
        for (unsigned char g : guard) {
            if (g != kGuard) fault(std::string("written past the buffer of ") + what);
        }
        if (std::memchr(text, '\0', Size) == nullptr) fault(std::string("unterminated text from ") + what);
    }
};

// Everything the entry points hand out, one line each.
std::vector<std::string> entry_points(const std::string& path) {
    std::vector<std::string> lines;
    reset_glh_reading();
    lines.push_back("start " + std::to_string(init_glh_reading_for_file(path.c_str(), "demo")));
    // The entry points walk the rule catalogue once per process: the walk
    // is not part of what two reads compare.
    rule_record rule;
    Guarded<GLHREADER_LANGUAGE_NAME_SIZE> language;
    for (int i = 0; i < 10000 && read_rule(&rule, language.text) == 1; ++i) {
        language.check("read_rule");
    }
    Guarded<GLHREADER_MODEL_NAME_SIZE> model;
    for (int more = read_first_model(model.text), i = 0; more == 1 && i < 10000; more = read_next_model(model.text), ++i) {
        model.check("read_first_model");
        lines.push_back(std::string("model ") + model.text);
    }
    get_model_at_analysis(model.text);
    model.check("get_model_at_analysis");
    Guarded<GLHREADER_LEVEL_DESCRIPTION_SLOTS * GLHREADER_LEVEL_DESCRIPTION_SIZE> levels;
    get_level_descriptions_for_analysis_model(levels.text);
    levels.check("get_level_descriptions_for_analysis_model");
    get_level_descriptions_for_model("MISRA-C:2004", levels.text);
    levels.check("get_level_descriptions_for_model");
    violation_record v;
    for (int i = 0; i < 100000 && read_violation(&v) == 1; ++i) {
        lines.push_back(std::string("violation ") + v.rule_identifier + "|" + v.rule_text + "|" + v.file_name + "|" +
                        v.location + "|" + std::to_string(get_violation_level_for_model("MISRA-C:2004", &v)) + "|" +
                        std::to_string(get_violation_level_for_analysis_model(nullptr, &v)) +
                        std::to_string(is_violation_in_analysis_model(&v)));
    }
    lines.push_back("class " + std::to_string(set_class_filter("geo::shapes::Shape")) + " " +
                    std::to_string(set_namespace_filter("geo")));
    for (int i = 0; i < 100000 && read_violation(&v) == 1; ++i) lines.push_back(std::string("in class ") + v.rule_identifier);
    reset_glh_reading();
    Guarded<GLHREADER_FILE_NAME_SIZE> file;
    for (int i = 0; i < 1000 && init_glh_reading_next_file(path.c_str(), file.text) == 1; ++i) {
        file.check("init_glh_reading_next_file");
        lines.push_back(std::string("file ") + file.text);
        get_model_at_analysis(model.text);
        for (int j = 0; j < 100000 && read_violation(&v) == 1; ++j) lines.push_back(std::string("  ") + v.rule_identifier);
    }
    reset_glh_reading();
    expect_nothing_open("the entry points");
    return lines;
}

// Everything a reader by handle hands out, one line each.
std::vector<std::string> handle(const std::string& path) {
    std::vector<std::string> lines;
    glh_reader* reader = nullptr;
    const glh_status opened = glh_open(path.c_str(), nullptr, &reader);
    lines.push_back("open " + std::to_string(opened));
    if (opened != GLH_OK) {
        if (reader != nullptr) fault("a reader handed out by a failed open");
        return lines;
    }
    size_t count = 0;
    if (glh_rule_count(reader, &count) == GLH_OK) {
        for (size_t i = 0; i < count; ++i) {
            glh_rule rule{};
            rule.size = sizeof rule;
            if (glh_rule_at(reader, i, &rule) != GLH_OK) fault("a rule within the count not handed out");
            lines.push_back("rule " + std::to_string(rule.number) + rule.letter + " " + rule.text);
        }
    }
    if (glh_model_count(reader, &count) == GLH_OK) lines.push_back("models " + std::to_string(count));
    const char* descriptions[4] = {};
    if (glh_level_descriptions(reader, nullptr, descriptions) == GLH_OK) {
        for (const char* d : descriptions) lines.push_back(std::string("level ") + d);
    }
    for (int pass = 0; pass < 2; ++pass) {
        glh_violation v{};
        v.size = sizeof v;
        glh_status status;
        int n = 0;
        while ((status = glh_next_violation(reader, &v)) == GLH_OK && ++n < 100000) {
            int level = 0;
            glh_violation_level(reader, nullptr, &v, &level);
            lines.push_back("violation " + std::to_string(v.rule_number) + v.rule_letter + " " + v.file_name + ":" +
                            std::to_string(v.line) + " " + v.procedure_name + " " + std::to_string(level));
        }
        lines.push_back("end " + std::to_string(status));
        glh_filter_class(reader, "geo::shapes::Shape");
        glh_restart(reader);
    }
    glh_close(reader);
    expect_nothing_open("a reader by handle");
    return lines;
}

// The tool's exporters, each into /dev/null; their exit codes.
std::vector<std::string> tool(const std::string& path) {
    std::vector<std::string> lines;
    std::ostringstream errors;
    std::streambuf* saved = std::cerr.rdbuf(errors.rdbuf());
    const std::vector<std::vector<std::string>> runs = {
        {"violations", path, "--format", "csv", "-o", "/dev/null"},
        {"violations", path, "--each-file", "--analysis-model", "--format", "json", "-o", "/dev/null"},
        {"violations", path, "--model", "MISRA-C:2004", "--format", "sarif", "-o", "/dev/null"},
        {"violations", path, "--format", "codequality", "-o", "/dev/null"},
        {"violations", path, "--format", "markdown", "-o", "/dev/null"},
        {"summary", path, "--fail-on", "mandatory", "--format", "json", "-o", "/dev/null"},
    };
    for (std::vector<std::string> words : runs) {
        words.insert(words.begin(), "glh");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        lines.push_back(words[1] + " " + std::to_string(glh::tool::tool_main(static_cast<int>(words.size()), argv.data())));
    }
    std::cerr.rdbuf(saved);
    expect_nothing_open("the tool");
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library reports failed storage calls through its profile: one
    // that names the main section and nothing more keeps it quiet.
    static const std::string directory = [] {
        char pattern[] = "/tmp/glh-fuzz-profile-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) fault("cannot make a profile directory");
        std::ofstream(std::string(made) + "/Corvane.ini") << "[C/C++ VANT Corvane]\n";
        return std::string(made);
    }();
    setenv("CORVANE", directory.c_str(), 1);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider bytes(data, size);
    // The tool's six runs take most of an input's time: one input in four
    // has them.
    const bool with_tool = bytes.ConsumeIntegralInRange<int>(0, 3) == 0;
    json description = example();
    for (int edits = 0; edits < 12 && edit(description, bytes); ++edits) {
    }
    const std::string path = file_path();
    std::string error;
    if (!glh::write_glh_file(description, path, &error)) return -1;  // not kept in the corpus

    const std::vector<std::string> first[3] = {entry_points(path), handle(path),
                                               with_tool ? tool(path) : std::vector<std::string>()};
    const std::vector<std::string> second[3] = {entry_points(path), handle(path),
                                                with_tool ? tool(path) : std::vector<std::string>()};
    for (int i = 0; i < 3; ++i) {
        if (first[i] != second[i]) {
            std::string both;
            for (const auto& line : first[i]) both += "  first:  " + line + "\n";
            for (const auto& line : second[i]) both += "  second: " + line + "\n";
            fault("a second read gave another result:\n" + both);
        }
    }
    std::remove(path.c_str());
    return 0;
}
