/*
 * Builds the benchmark GLH file described in large_file.h as a GlhFileSpec and writes it on
 * demand. entry, key, penalties and dictionary build entries and index keys whose positions count
 * entries in the order they are pushed into a library. large_file fills the glt, glc and glq
 * repositories from them. large_file_path writes that spec once per record layout and caches the
 * file name.
 */
#include "large_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "writer/glh_writer.h"

glh::EntrySpec entry(std::initializer_list<std::pair<int, int>> fields, std::optional<std::string> key,
                     std::optional<std::string> value) {
    glh::EntrySpec e;
    // Fields not named keep EntrySpec's defaults; a repeated index takes its last value.
    for (auto [index, v] : fields) e.fields[static_cast<std::size_t>(index)] = v;
    e.key = std::move(key);
    e.value = std::move(value);
    return e;
}

glh::IndexKeySpec key(std::string name, std::uint64_t first, std::uint64_t count) {
    glh::IndexKeySpec k;
    k.key = std::move(name);
    // Positions are consecutive: key("x", 4, 3) selects entries 4, 5 and 6, and a count of 0 gives
    // a key with no positions.
    for (std::uint64_t i = 0; i < count; ++i) k.positions.push_back(first + i);
    return k;
}

glh::LibrarySpec penalties(const char* name, bool with_extra_text, int rules) {
    glh::LibrarySpec lib;
    lib.name = name;
    glh::IndexSpec index{"Penaltys", {}};
    // Each rule adds three entries (four with extra text), tagged 90 to 93 in field 3, and one key
    // "rule<r>" over exactly those; field 7 cycles 1 to 4, so r = 5 gives 2.
    for (int r = 0; r < rules; ++r) {
        const auto first = lib.entries.size();
        lib.entries.push_back(entry({{3, 90}, {6, 'S'}, {8, r + 1}}, {}, " Rule text " + std::to_string(r + 1)));
        lib.entries.push_back(entry({{3, 91}, {7, 1 + r % 4}}));
        lib.entries.push_back(entry({{3, 92}}, {}, "\"MISRA-C:2004:M:" + std::to_string(r) + "\";"));
        if (with_extra_text) lib.entries.push_back(entry({{3, 93}}, {}, "Extra " + std::to_string(r + 1)));
        index.keys.push_back(key("rule" + std::to_string(r), first, lib.entries.size() - first));
    }
    lib.indexes = std::vector<glh::IndexSpec>{index};
    return lib;
}

glh::LibrarySpec dictionary(const char* name, std::vector<std::pair<std::string, std::vector<glh::EntrySpec>>> keys) {
    glh::LibrarySpec lib;
    lib.name = name;
    glh::IndexSpec index{"Dictionary", {}};
    for (auto& [k, entries] : keys) {
        // The key's first position is the library's size before its entries are moved in.
        index.keys.push_back(key(k, lib.entries.size(), entries.size()));
        for (auto& e : entries) lib.entries.push_back(std::move(e));
    }
    lib.indexes = std::vector<glh::IndexSpec>{index};
    return lib;
}

namespace {

glh::GlhFileSpec large_file(glh::RecordLayout layout) {
    glh::GlhFileSpec spec;
    spec.record_layout = layout;

    glh::RepositorySpec glt{"glt", 0, {}, {}};
    glt.libraries.push_back(dictionary(
        "FileInformation", {{"SetName", {entry({{3, 1}}, {}, "big")}},
                            {"FilesInSetWithModnum", {entry({{3, 2}}, "big.c", "1")}},
                            {"FilesInSetWithLangCode", {entry({{3, 3}}, "big.c", "2")}}}));
    glh::RepositorySpec glc{"glc", 0, {}, {}};
    glc.libraries.push_back(dictionary("big", {}));
    // The empty dictionary supplies a one-index library; the index is renamed, and its single
    // entry lands at position 0, which is what key("module1", 0, 1) selects.
    glc.libraries.back().indexes->front().name = "Files";
    glc.libraries.back().entries.push_back(entry({{1, 1}, {2, 2}, {3, 11}}, {}, "big.c"));
    glc.libraries.back().indexes->front().keys.push_back(key("module1", 0, 1));

    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(penalties("$$VANT_C_PENALTIES$$"));
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$"));
    glq.libraries.push_back(penalties("$$VANT_PENALTIES$$"));

    glh::LibrarySpec results;
    results.name = "big";
    results.entries.reserve(kRecords);
    glh::IndexSpec functions{"Functions", {}};
    for (int k = 0; k < kKeys; ++k) {
        for (int i = 0; i < kPerKey; ++i) {
            // Key k owns records k * kPerKey onward, so key 2 covers 40 to 59; field 6 cycles
            // rules 1 to kRules.
            const int n = k * kPerKey + i;
            results.entries.push_back(entry(
                {{1, 1}, {2, k + 1}, {3, 20}, {6, 1 + n % kRules}, {7, 'S'}, {9, 2}, {10, n}, {11, n}}));
        }
        functions.keys.push_back(key("proc" + std::to_string(k), static_cast<std::uint64_t>(k) * kPerKey, kPerKey));
    }
    // The same records selected again, scattered: key k takes every
    // kKeys-th record from k on, so each key is a selection of 20 blocks.
    glh::IndexSpec scattered{"Scattered", {}};
    for (int k = 0; k < kKeys; ++k) {
        glh::IndexKeySpec spread;
        spread.key = "spread" + std::to_string(k);
        // For k = 3 this gives positions 3, 50003, ..., 950003.
        for (int i = 0; i < kPerKey; ++i) spread.positions.push_back(static_cast<std::uint64_t>(i) * kKeys + k);
        scattered.keys.push_back(std::move(spread));
    }
    results.indexes = std::vector<glh::IndexSpec>{functions, scattered};
    glq.libraries.push_back(std::move(results));

    spec.repositories = {std::move(glt), std::move(glc), std::move(glq)};
    return spec;
}


}  // namespace

const std::string& large_file_path(glh::RecordLayout layout) {
    static std::string paths[2];
    // Native layout uses slot 0 and any other layout slot 1.
    std::string& path = paths[layout == glh::RecordLayout::native ? 0 : 1];
    if (path.empty()) {
        path = layout == glh::RecordLayout::native ? "bench-large-native-3.glh" : "bench-large-packed-3.glh";
        // An existing file is reused without checking its contents; only a failed write ends the
        // process, with status 1.
        if (!std::filesystem::exists(path)) {
            std::string error;
            if (!glh::write_glh_file(large_file(layout), path, &error)) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
                std::exit(1);
            }
        }
    }
    return path;
}
