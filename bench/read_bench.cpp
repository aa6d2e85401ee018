// Reading speed on a large GLH file: one library of 1,000,000 violation
// records with a "Functions" index of 50,000 keys of 20 consecutive records
// each, a "Scattered" index of 50,000 keys selecting 20 scattered records
// each, and the C, C++ and general rule catalogues.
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

}  // namespace

BENCHMARK(BM_StreamRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadIndexNative)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadIndexPacked)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadScatteredIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnumerateViolations)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
