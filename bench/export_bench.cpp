// The glh tool's SARIF export of 1,000,000 violations against the
// enumeration of the same violations, and the peak memory of each: the
// export streams, so its peak stays that of the library's violation tree.
//
//   cmake --build build --target glh_tool_bench && build/bench/glh_tool_bench
//
// Runs in a working directory where the large file of large_file.h is (or
// is written, about 1 GB). The enumeration runs first, so the peak resident
// size the export reports above it is what the export adds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "api/reader.h"
#include "exporters.h"
#include "glhreader.h"
#include "large_file.h"
#include "violation_query.h"

namespace {

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The floor: the records handed out by the library's reader, nothing else.
void BM_EnumerateViolations(benchmark::State& state) {
    const std::string& path = large_file_path(glh::RecordLayout::native);
    for (auto _ : state) {
        glh::Reader reader;
        reader.init_for_file(path.c_str(), "big");
        violation_record record;
        long count = 0;
        while (reader.read_violation(&record) == 1) ++count;
        if (count != kRecords) state.SkipWithError("violations missing");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["peak_MB"] = peak_megabytes();
}

// What every output format is handed: the rows of the tool's query (the
// record, its place, level and rule).
void BM_QueryRows(benchmark::State& state) {
    glh::tool::QueryOptions options;
    options.file = large_file_path(glh::RecordLayout::native);
    for (auto _ : state) {
        glh::tool::ViolationQuery query(options);
        long count = 0;
        query.run([&](const glh::tool::ViolationRow&) { ++count; });
        if (count != kRecords) state.SkipWithError("violations missing");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["peak_MB"] = peak_megabytes();
}

void BM_ExportSarif(benchmark::State& state) {
    glh::tool::QueryOptions options;
    options.file = large_file_path(glh::RecordLayout::native);
    const glh::tool::ExportOptions export_options;
    for (auto _ : state) {
        glh::tool::ViolationQuery query(options);
        glh::tool::Output out("/dev/null");
        auto writer = glh::tool::make_sarif_writer(query, out, export_options);
        writer->begin();
        query.run([&](const glh::tool::ViolationRow& row) { writer->row(row); });
        writer->end();
        out.finish();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["peak_MB"] = peak_megabytes();
}

}  // namespace

BENCHMARK(BM_EnumerateViolations)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QueryRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportSarif)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
