// Reading speed on large GLH files. Each file holds one set "big" whose
// GLQ library "big" has a "Functions" index over its violation records, the
// C, C++ and general rule catalogues, and the set's file lists:
//
//   keys50k    1,000,000 records in 50,000 keys of 20 consecutive records
//   keys10k    1,000,000 records in 10,000 keys of 100 consecutive records
//   scattered  1,000,000 records in 50,000 keys of 4 blocks of 5 records,
//              the blocks of different keys interleaved
//   points     1,000,000 records in 50,000 keys of 20 single records each,
//              listed backwards (point selections), interleaved
//   packed     keys50k with a packed stored record type
//   keys50k-100k  100,000 records in 5,000 keys of 20 (cost against records)
//   walk1k, walk10k  sets of 1,000 and 10,000 files of 10 records each
//
// The class filter on a further file: 1,000,000 violations in 500 modules,
// whose static information holds 1,000 namespaces of 10 classes each (two
// namespaces and 20 classes per module, each class with one procedure);
// enumerated without a filter, and with one class selected (the model built
// inside the measured loop).
//
// The 1M-record files spread their keys over 500 files of the set.
//
//   cmake --build build --target glh_bench
//   (mkdir -p build/bench-run && cd build/bench-run && ../bench/glh_bench)
//
// Files are written once into the working directory (about 1 GB for each
// 1M-record file) and reused by later runs. BM_Enumerate/<file> reports, in
// one run, the floor (the record dataset streamed in slices of 8,192
// records), the full enumeration through read_violation in a child process
// (so that its peak memory is its own), their ratio, the child's peak
// resident memory and the allocations per violation.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "glh/repository_library.h"
#include "child_process.h"
#include "large_file.h"
#include "glh_reader.h"
#include "glhreader.h"
#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"
#include "writer/glh_description.h"
#include "writer/glh_writer.h"
#include "writer/hdf_access_write.h"
#include "writer/static_information.h"

// Allocations through operator new, counted for the allocations per
// violation.
namespace {
std::atomic<long> allocation_count{0};
}

namespace {
void* counted_allocation(std::size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

enum class Selection { consecutive, blocks, points };

struct FileShape {
    const char* name;
    int records;
    int keys;
    int files;
    Selection selection;
    glh::RecordLayout layout;
};

const FileShape kShapes[] = {
    {"keys50k", 1000000, 50000, 500, Selection::consecutive, glh::RecordLayout::native},
    {"keys10k", 1000000, 10000, 500, Selection::consecutive, glh::RecordLayout::native},
    {"scattered", 1000000, 50000, 500, Selection::blocks, glh::RecordLayout::native},
    {"points", 1000000, 50000, 500, Selection::points, glh::RecordLayout::native},
    {"packed", 1000000, 50000, 500, Selection::consecutive, glh::RecordLayout::packed},
    {"keys50k-100k", 100000, 5000, 50, Selection::consecutive, glh::RecordLayout::native},
    {"walk1k", 10000, 1000, 1000, Selection::consecutive, glh::RecordLayout::native},
    {"walk10k", 100000, 10000, 10000, Selection::consecutive, glh::RecordLayout::native},
};

std::string file_path(int module) { return "src/f" + std::to_string(module) + ".c"; }

glh::GlhFileSpec large_file(const FileShape& shape) {
    glh::GlhFileSpec spec;
    spec.record_layout = shape.layout;
    const int per_key = shape.records / shape.keys;
    const int keys_per_file = shape.keys / shape.files;

    std::vector<glh::EntrySpec> with_modnum, with_lang;
    glh::LibrarySpec set_files;
    set_files.name = "big";
    glh::IndexSpec files_index{"Files", {}};
    for (int f = 1; f <= shape.files; ++f) {
        with_modnum.push_back(entry({{3, 2}}, file_path(f), std::to_string(f)));
        with_lang.push_back(entry({{3, 3}}, file_path(f), "2"));
        set_files.entries.push_back(entry({{1, f}, {2, 2}, {3, 11}}, {}, file_path(f)));
        files_index.keys.push_back(key("module" + std::to_string(f), static_cast<std::uint64_t>(f - 1), 1));
    }
    set_files.indexes = std::vector<glh::IndexSpec>{files_index};
    glh::RepositorySpec glt{"glt", 0, {}, {}};
    glt.libraries.push_back(dictionary("FileInformation", {{"SetName", {entry({{3, 1}}, {}, "big")}},
                                                           {"FilesInSetWithModnum", std::move(with_modnum)},
                                                           {"FilesInSetWithLangCode", std::move(with_lang)}}));
    glh::RepositorySpec glc{"glc", 0, {}, {}};
    glc.libraries.push_back(std::move(set_files));

    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(penalties("$$VANT_C_PENALTIES$$", true));
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$", true));
    glq.libraries.push_back(penalties("$$VANT_PENALTIES$$", true));

    glh::LibrarySpec results;
    results.name = "big";
    results.entries.reserve(static_cast<std::size_t>(shape.records));
    // Record n belongs to key n / per_key in the dataset order; the keys
    // select them according to the shape.
    for (int n = 0; n < shape.records; ++n) {
        const int k = n / per_key;
        const int module = 1 + k / keys_per_file;
        results.entries.push_back(entry({{1, module},
                                         {2, 1 + k % keys_per_file},
                                         {3, 20},
                                         {5, n % 7 == 0 ? 1 : 0},
                                         {6, 1 + n % kRules},
                                         {7, 'S'},
                                         {9, 2},
                                         {10, n},
                                         {11, n % 5000}}));
    }
    glh::IndexSpec functions{"Functions", {}};
    for (int k = 0; k < shape.keys; ++k) {
        glh::IndexKeySpec spec_key;
        spec_key.key = "proc" + std::to_string(k);
        spec_key.select = glh::IndexKeySpec::Select::records;
        switch (shape.selection) {
            case Selection::consecutive:
                spec_key = key(spec_key.key, static_cast<std::uint64_t>(k) * per_key, per_key);
                break;
            case Selection::blocks:
                // Block j of key k: 5 records at (j * keys + k) * 5.
                for (int j = 0; j < 4; ++j) {
                    for (int i = 0; i < per_key / 4; ++i) {
                        spec_key.positions.push_back(static_cast<std::uint64_t>(j * shape.keys + k) * (per_key / 4) +
                                                     static_cast<std::uint64_t>(i));
                    }
                }
                break;
            case Selection::points:
                for (int i = per_key - 1; i >= 0; --i) {
                    spec_key.positions.push_back(static_cast<std::uint64_t>(i) * shape.keys +
                                                 static_cast<std::uint64_t>(k));
                }
                break;
        }
        functions.keys.push_back(std::move(spec_key));
    }
    results.indexes = std::vector<glh::IndexSpec>{functions};
    glq.libraries.push_back(std::move(results));

    spec.repositories = {std::move(glt), std::move(glc), std::move(glq)};
    return spec;
}

const std::string& large_file_path(const FileShape& shape) {
    static std::string paths[std::size(kShapes)];
    std::string& path = paths[&shape - kShapes];
    if (path.empty()) {
        path = std::string("bench-") + shape.name + "-4.glh";
        if (!std::filesystem::exists(path)) {
            std::string error;
            if (!glh::write_glh_file(large_file(shape), path, &error)) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
                std::exit(1);
            }
        }
    }
    return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: the record dataset read once, front to back, in slices of
// 8,192 records into one reused buffer. Seconds, or a negative value.
double stream_records(const std::string& path, int records) {
    constexpr hsize_t kSlice = 8192;
    std::vector<glh::glh_record> buffer(kSlice);
    const auto start = std::chrono::steady_clock::now();
    auto file = glh::glh_open_file(path.c_str(), "READ_ONLY");
    auto repository = glh::glh_find_repository("glq", 0, file.get());
    auto library = glh::glh_open_library("big", repository.get());
    if (!library) return -1;
    const hid_t dataset = library->records.get();
    glh::DataspaceId space(HDFDget_space(dataset, GLH_HERE));
    hsize_t read = 0;
    for (hsize_t first = 0; first < static_cast<hsize_t>(records); first += kSlice) {
        const hsize_t count[1] = {std::min<hsize_t>(kSlice, static_cast<hsize_t>(records) - first)};
        const hsize_t offset[1] = {first};
        glh::DataspaceId memory(HDFScreate_simple(1, count, nullptr, GLH_HERE));
        if (HDFSselect_hyperslab(space.get(), H5S_SELECT_SET, offset, nullptr, count, nullptr, GLH_HERE) < 0 ||
            HDFDread(dataset, glh::glh_record_type(), memory.get(), space.get(), H5P_DEFAULT, buffer.data(),
                     GLH_HERE) < 0) {
            return -1;
        }
        read += count[0];
    }
    benchmark::DoNotOptimize(buffer.data());
    return read == static_cast<hsize_t>(records) ? seconds_since(start) : -1;
}

struct ChildFigures {
    double seconds = -1;
    long violations = 0;
    long allocations = 0;
    long peak_kib = 0;
    long baseline_kib = 0;  // resident when the work began
};

// The resident memory of this process, in KiB (0 when unknown).
long resident_kib() {
    long kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
        }
        std::fclose(status);
    }
    return kib;
}

// Runs `work` in a child process; its figures, its peak resident memory and
// the resident memory it began with: the pages it shares with the parent
// (the heap the parent freed is first given back to the system).
template <class Work>
ChildFigures in_child(Work work) {
    return glh::bench::run_in_child<ChildFigures>([&] {
        const long baseline = resident_kib();
        ChildFigures figures = work();
        figures.baseline_kib = baseline;
        return figures;
    });
}

// Times what `reading` does between two resets and counts its violations
// and allocations.
template <class Reading>
ChildFigures measured(Reading reading) {
    ChildFigures figures;
    const long allocations_before = allocation_count.load();
    const auto start = std::chrono::steady_clock::now();
    reset_glh_reading();
    figures.violations = reading();
    figures.seconds = seconds_since(start);
    figures.allocations = allocation_count.load() - allocations_before;
    reset_glh_reading();
    return figures;
}

// Every violation of the set through read_violation.
ChildFigures enumerate(const std::string& path) {
    return measured([&] {
        init_glh_reading_for_file(path.c_str(), "big");
        violation_record record;
        long violations = 0;
        while (read_violation(&record) == 1) ++violations;
        return violations;
    });
}

// Every file of the first set, then each file's violations, as a caller
// walks a set.
ChildFigures walk(const std::string& path) {
    return measured([&] {
        char file_name[GLHREADER_FILE_NAME_SIZE];
        violation_record record;
        long violations = 0;
        while (init_glh_reading_next_file(path.c_str(), file_name) == 1) {
            while (read_violation(&record) == 1) ++violations;
        }
        return violations;
    });
}

// Every violation of the set through a reader by handle, every field read.
long enumerate_handle(const std::string& path) {
    glh_reader* reader = nullptr;
    if (glh_open(path.c_str(), "big", &reader) != GLH_OK) return -1;
    glh_violation v{};
    v.size = sizeof v;
    long violations = 0;
    unsigned long touched = 0;
    while (glh_next_violation(reader, &v) == GLH_OK) {
        ++violations;
        touched += static_cast<unsigned long>(v.rule_number + v.rule_letter + v.language_code + v.default_level +
                                              v.module_number + v.procedure_number + v.line + v.location +
                                              v.include_index) +
                   static_cast<unsigned char>(v.rule_text[0]) + static_cast<unsigned char>(v.extra_text[0]) +
                   static_cast<unsigned char>(v.model_text[0]) + static_cast<unsigned char>(v.procedure_name[0]) +
                   static_cast<unsigned char>(v.file_name[0]) + static_cast<unsigned char>(v.language[0]);
    }
    glh_close(reader);
    benchmark::DoNotOptimize(touched);
    return violations;
}

template <class Work>
ChildFigures timed(Work work) {
    ChildFigures figures;
    const auto start = std::chrono::steady_clock::now();
    figures.violations = work();
    figures.seconds = seconds_since(start);
    return figures;
}

void report(benchmark::State& state, const ChildFigures& figures, double floor_seconds) {
    state.counters["floor_s"] = floor_seconds;
    state.counters["run_s"] = figures.seconds;
    state.counters["ratio"] = floor_seconds > 0 ? figures.seconds / floor_seconds : 0;
    state.counters["peak_MiB"] = static_cast<double>(figures.peak_kib) / 1024.0;
    state.counters["own_peak_MiB"] = static_cast<double>(figures.peak_kib - figures.baseline_kib) / 1024.0;
    state.counters["allocs_per_violation"] =
        figures.violations > 0 ? static_cast<double>(figures.allocations) / static_cast<double>(figures.violations)
                               : 0;
    state.counters["violations"] = static_cast<double>(figures.violations);
}

void BM_Enumerate(benchmark::State& state) {
    const FileShape& shape = kShapes[state.range(0)];
    state.SetLabel(shape.name);
    const std::string& path = large_file_path(shape);
    ChildFigures figures;
    double floor_seconds = -1;
    for (auto _ : state) {
        floor_seconds = stream_records(path, shape.records);
        figures = in_child([&] { return enumerate(path); });
        if (floor_seconds < 0 || figures.violations != shape.records) state.SkipWithError("violations missing");
    }
    report(state, figures, floor_seconds);
}

// The walk of a set file by file; the ratio is against one set-wide
// enumeration of the same file.
void BM_Walk(benchmark::State& state) {
    const FileShape& shape = kShapes[state.range(0)];
    state.SetLabel(shape.name);
    const std::string& path = large_file_path(shape);
    ChildFigures figures;
    double set_wide = -1;
    for (auto _ : state) {
        set_wide = in_child([&] { return enumerate(path); }).seconds;
        figures = in_child([&] { return walk(path); });
        if (figures.violations != shape.records) state.SkipWithError("violations missing");
    }
    report(state, figures, set_wide);
    state.counters["per_file_ms"] = figures.seconds * 1000.0 / shape.files;
}

// Readers by handle: the enumeration with every field of each violation
// against read_violation on the same file (handle_ratio), and two readers
// in two threads over two files against the same two reads one after the
// other (thread_ratio).
void BM_Handles(benchmark::State& state) {
    const std::string& first = large_file_path(kShapes[0]);
    const std::string& second = large_file_path(kShapes[1]);
    ChildFigures records, handles, sequential, parallel;
    for (auto _ : state) {
        records = in_child([&] { return enumerate(first); });
        handles = in_child([&] { return timed([&] { return enumerate_handle(first); }); });
        sequential = in_child([&] { return timed([&] { return enumerate_handle(first) + enumerate_handle(second); }); });
        parallel = in_child([&] {
            return timed([&] {
                long counts[2] = {};
                std::thread other([&] { counts[1] = enumerate_handle(second); });
                counts[0] = enumerate_handle(first);
                other.join();
                return counts[0] + counts[1];
            });
        });
        if (handles.violations != kShapes[0].records ||
            parallel.violations != kShapes[0].records + kShapes[1].records) {
            state.SkipWithError("violations missing");
        }
    }
    state.counters["records_s"] = records.seconds;
    state.counters["handle_s"] = handles.seconds;
    state.counters["handle_ratio"] = records.seconds > 0 ? handles.seconds / records.seconds : 0;
    state.counters["handle_peak_MiB"] = static_cast<double>(handles.peak_kib) / 1024.0;
    state.counters["sequential_s"] = sequential.seconds;
    state.counters["parallel_s"] = parallel.seconds;
    state.counters["thread_ratio"] = sequential.seconds > 0 ? parallel.seconds / sequential.seconds : 0;
}

// The floor alone, on the first file.
void BM_StreamRecords(benchmark::State& state) {
    const std::string& path = large_file_path(kShapes[0]);
    for (auto _ : state) {
        if (stream_records(path, kShapes[0].records) < 0) state.SkipWithError("records not streamed");
    }
    state.SetItemsProcessed(state.iterations() * kShapes[0].records);
}

void BM_EnumerateViolations(benchmark::State& state) {
    const std::string& path = large_file_path(kShapes[0]);
    for (auto _ : state) {
        if (enumerate(path).violations != kShapes[0].records) state.SkipWithError("violations missing");
    }
    state.SetItemsProcessed(state.iterations() * kShapes[0].records);
}

// The scope file: 1,000,000 violations in 50,000 keys of 20 (kRecords,
// kKeys, kPerKey).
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
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$", true));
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
BENCHMARK(BM_EnumerateViolations)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Enumerate)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Handles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Walk)->Arg(0)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
