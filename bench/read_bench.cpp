// Reading speed on a large GLH file: one library of 1,000,000 violation
// records with a "Functions" index of 50,000 keys of 20 consecutive records
// each, a "Scattered" index of 50,000 keys selecting 20 scattered records
// each, and the C, C++ and general rule catalogues.
//
// The class filter on a second file: 1,000,000 violations in 500 modules,
// whose static information holds 1,000 namespaces of 10 classes each (two
// namespaces and 20 classes per module, each class with one procedure);
// enumerated without a filter, and with one class selected (the model built
// inside the measured loop).
//
//   cmake --build build --target glh_bench && build/bench/glh_bench
//
// The file is written once into the working directory (about 1 GB per
// record layout) and reused by later runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"
#include "large_file.h"
#include "writer/hdf_access_write.h"
#include "writer/glh_writer.h"
#include "writer/static_information.h"
#include "glh/repository_library.h"
#include "glhreader.h"

namespace {

void read_index(benchmark::State& state, glh::RecordLayout layout, const char* index = "Functions") {
    const std::string& path = large_file_path(layout);
    for (auto _ : state) {
        auto file = glh::glh_open_file(path.c_str(), "READ_ONLY");
        auto repository = glh::glh_find_repository("glq", 0, file.get());
        auto library = glh::glh_open_library("big", repository.get());
        auto lists = glh::glh_read_index(*library, index, 2);
        if (!lists || lists->count() != kKeys) state.SkipWithError("index not read");
        benchmark::DoNotOptimize(lists);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    state.SetLabel("items = index keys");
}

void BM_ReadIndexNative(benchmark::State& state) { read_index(state, glh::RecordLayout::native); }
void BM_ReadIndexPacked(benchmark::State& state) { read_index(state, glh::RecordLayout::packed); }
void BM_ReadScatteredIndex(benchmark::State& state) { read_index(state, glh::RecordLayout::native, "Scattered"); }

void BM_ReadAllRecords(benchmark::State& state) {
    const std::string& path = large_file_path(glh::RecordLayout::native);
    for (auto _ : state) {
        auto file = glh::glh_open_file(path.c_str(), "READ_ONLY");
        auto repository = glh::glh_find_repository("glq", 0, file.get());
        auto library = glh::glh_open_library("big", repository.get());
        auto list = glh::glh_read_records(*library);
        if (!list) state.SkipWithError("records not read");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The floor the reading roads are measured against: the record dataset read
// once, front to back, in slices of 8,192 records into one reused buffer.
void BM_StreamRecords(benchmark::State& state) {
    constexpr hsize_t kSlice = 8192;
    const std::string& path = large_file_path(glh::RecordLayout::native);
    std::vector<glh::glh_record> buffer(kSlice);
    for (auto _ : state) {
        auto file = glh::glh_open_file(path.c_str(), "READ_ONLY");
        auto repository = glh::glh_find_repository("glq", 0, file.get());
        auto library = glh::glh_open_library("big", repository.get());
        if (!library) {
            state.SkipWithError("library not opened");
            break;
        }
        const hid_t dataset = library->records.get();
        glh::DataspaceId space(HDFDget_space(dataset, GLH_HERE));
        hsize_t read = 0;
        for (hsize_t start = 0; start < static_cast<hsize_t>(kRecords); start += kSlice) {
            const hsize_t count[1] = {std::min<hsize_t>(kSlice, kRecords - start)};
            const hsize_t first[1] = {start};
            glh::DataspaceId memory(HDFScreate_simple(1, count, nullptr, GLH_HERE));
            if (HDFSselect_hyperslab(space.get(), H5S_SELECT_SET, first, nullptr, count, nullptr, GLH_HERE) < 0 ||
                HDFDread(dataset, glh::glh_record_type(), memory.get(), space.get(), H5P_DEFAULT, buffer.data(),
                         GLH_HERE) < 0) {
                break;
            }
            read += count[0];
        }
        if (read != static_cast<hsize_t>(kRecords)) state.SkipWithError("records not streamed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_EnumerateViolations(benchmark::State& state) {
    const std::string& path = large_file_path(glh::RecordLayout::native);
    for (auto _ : state) {
        reset_glh_reading();
        init_glh_reading_for_file(path.c_str(), "big");
        violation_record record;
        long count = 0;
        while (read_violation(&record) == 1) ++count;
        if (count != kRecords) state.SkipWithError("violations missing");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

constexpr int kScopeModules = 500;
constexpr int kNamespacesPerModule = 2;
constexpr int kClassesPerNamespace = 10;

// Module m holds the namespaces n<2m-1> and n<2m>, lines 1 to 1000 and 1001
// to 2000; class j of a namespace spans lines 100j+1 to 100j+90 of it, and
// its procedure, declared at the class's line 5, is procedure number
// (namespace of the module) * 10 + j + 1 of the module.
glh::GlhFileSpec scope_file() {
    glh::GlhFileSpec spec;
    std::vector<glh::EntrySpec> modnums, langcodes;
    for (int m = 1; m <= kScopeModules; ++m) {
        const std::string name = "src/m" + std::to_string(m) + ".cpp";
        modnums.push_back(entry({{3, 2}}, name, std::to_string(m)));
        langcodes.push_back(entry({{3, 3}}, name, "6"));
    }
    glh::RepositorySpec glt{"glt", 0, {}, {}};
    glt.libraries.push_back(dictionary("FileInformation", {{"SetName", {entry({{3, 1}}, {}, "scopes")}},
                                                           {"FilesInSetWithModnum", modnums},
                                                           {"FilesInSetWithLangCode", langcodes}}));

    glh::RepositorySpec glm{"glm", 0, {}, {}};
    for (int m = 1; m <= kScopeModules; ++m) {
        glh::StaticModuleSpec module;
        module.module = m;
        for (int n = 0; n < kNamespacesPerModule; ++n) {
            const int base = n * 1000;
            const std::string ns = "n" + std::to_string((m - 1) * kNamespacesPerModule + n + 1);
            module.entities.push_back({"namespace", ns, base + 1, base + 1000, {}, 0});
            for (int j = 0; j < kClassesPerNamespace; ++j) {
                glh::StaticReference in;
                in.mode = glh::StaticReference::Mode::name;
                in.name = ns;
                module.entities.push_back({"class", "C" + std::to_string(j), base + 100 * j + 1, base + 100 * j + 90, in, 0});
                glh::StaticReference owner;
                owner.mode = glh::StaticReference::Mode::name;
                owner.name = ns + "::C" + std::to_string(j);
                module.procedures.push_back({"f", base + 100 * j + 5, owner, {{m, n * kClassesPerNamespace + j + 1}}});
            }
        }
        std::string error;
        auto entries = glh::static_information_entries({module}, false, "bench", &error);
        if (!entries) {
            std::fprintf(stderr, "static information: %s\n", error.c_str());
            std::exit(1);
        }
        glh::LibrarySpec library;
        library.name = "src/m" + std::to_string(m) + ".cpp";
        library.entries = std::move(*entries);
        glm.libraries.push_back(std::move(library));
    }

    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$"));
    glh::LibrarySpec results;
    results.name = "scopes";
    results.entries.reserve(kRecords);
    glh::IndexSpec functions{"Functions", {}};
    // Key k: 20 violations of one procedure of module k % 500 + 1, at the
    // lines of that procedure's class.
    for (int k = 0; k < kKeys; ++k) {
        const int module = k % kScopeModules + 1;
        const int procedure = (k / kScopeModules) % (kNamespacesPerModule * kClassesPerNamespace) + 1;
        const int first_line = ((procedure - 1) / kClassesPerNamespace) * 1000 + ((procedure - 1) % kClassesPerNamespace) * 100 + 1;
        for (int i = 0; i < kPerKey; ++i) {
            const int n = k * kPerKey + i;
            results.entries.push_back(entry({{1, module}, {2, procedure}, {3, 20}, {6, 1 + n % kRules}, {7, 'S'},
                                             {9, 6}, {10, first_line + i * 4}, {11, first_line + i * 4}}));
        }
        functions.keys.push_back(key("proc" + std::to_string(k), static_cast<std::uint64_t>(k) * kPerKey, kPerKey));
    }
    results.indexes = std::vector<glh::IndexSpec>{functions};
    glq.libraries.push_back(std::move(results));

    spec.repositories = {std::move(glt), std::move(glm), std::move(glq)};
    return spec;
}

const std::string& scope_file_path() {
    static const std::string path = [] {
        const std::string p = "bench-scopes-1.glh";
        std::string error;
        if (!std::filesystem::exists(p) && !glh::write_glh_file(scope_file(), p, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", p.c_str(), error.c_str());
            std::exit(1);
        }
        return p;
    }();
    return path;
}

// Every violation of the scope file, or those that one class keeps.
void enumerate_scopes(benchmark::State& state, const char* class_name, long expected) {
    const std::string& path = scope_file_path();
    for (auto _ : state) {
        reset_glh_reading();
        init_glh_reading_for_file(path.c_str(), "scopes");
        if (class_name != nullptr && set_class_filter(class_name) != 0) state.SkipWithError("class not found");
        violation_record record;
        long count = 0;
        while (read_violation(&record) == 1) ++count;
        if (count != expected) state.SkipWithError("wrong number of violations");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_EnumerateScopeFileUnfiltered(benchmark::State& state) { enumerate_scopes(state, nullptr, kRecords); }
// Procedure 4 of module 1 is class C3 of n1: keys k with k % 500 == 0 and
// (k / 500) % 20 == 3, 5 of them, 20 violations each.
void BM_EnumerateScopeFileOneClass(benchmark::State& state) {
    enumerate_scopes(state, "n1::C3", 5L * kPerKey);
}

}  // namespace

BENCHMARK(BM_EnumerateScopeFileUnfiltered)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnumerateScopeFileOneClass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadIndexNative)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadIndexPacked)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadScatteredIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnumerateViolations)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
