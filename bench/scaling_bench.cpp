// How reading grows with what a file holds, each benchmark reporting in one
// run the ratio that tells linear from worse:
//
//   BM_ClassOfManyDeclarations  one class "Owner" defined in 1,000 modules
//       with 1,000 procedure declarations each (1,000,000 in all, one of
//       each module with a body), 2,000 violations outside its lines, half
//       of them in its procedures: the enumeration with the class selected
//       (model built included), its peak memory, and the cost per violation.
//   BM_WalkWithModels  3,000 files of 10 violations each, walked file by
//       file as examples/read_violations.c walks them (model at analysis,
//       its level descriptions and each violation's level in it) against
//       the same walk without the model questions (model_ratio; the fastest
//       of five runs of each).
//   BM_ProfileSections  a profile of 2,000 and of 20,000 sections loaded
//       into memory (each in a fresh process): the ratio of the two loads
//       (10 when loading is linear).
//   BM_UntrackedKeys  an index of n keys kept compactly without creation
//       order against the same keys tracked (dense storage), read whole:
//       the ratio of the time per key. HDF5 1.10 tracks the creation order
//       of at most 65,535 attributes of an object, so 100,000 untracked keys
//       are set against 65,535 tracked ones. Writing 100,000 untracked keys
//       takes HDF5 time growing with the square of their number (each is
//       looked for among those written before): tens of minutes, once.
//   BM_StaticInformationBomb/<kind>  a file of about 100 KB whose static
//       information holds a library of 1,000,000 records never written, each
//       reading as its fill value: a class (kind 10) or a procedure
//       declaration (kind 40) named by 1,000 characters, or a record of a
//       kind the loader does not keep (99); a class selected (model built
//       included), its peak memory.
//   BM_ModelNameBomb  three model-name libraries of 1,000,000 records never
//       written: the model walk (read_first_model, read_next_model) through
//       all 3,000,000 names, its peak memory.
//
//   cmake --build build --target glh_scaling_bench
//   (mkdir -p build/bench-run && cd build/bench-run && ../bench/glh_scaling_bench)
//
// Files are written once into the working directory and reused.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/profile.h"
#include "glh/repository_library.h"
#include "glhreader.h"
#include "large_file.h"
#include "writer/glh_writer.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ChildFigures {
    double seconds = -1;
    long count = 0;
    long peak_kib = 0;
};

// Runs `work` (which gives a count) in a child process, timed; its peak
// resident memory comes from the child's resource usage.
template <class Work>
ChildFigures in_child(Work work) {
    return glh::bench::run_in_child<ChildFigures>([&] {
        ChildFigures figures;
        const auto start = std::chrono::steady_clock::now();
        figures.count = work();
        figures.seconds = seconds_since(start);
        return figures;
    });
}

std::string written_once(const std::string& path, glh::GlhFileSpec (*make)()) {
    if (!std::filesystem::exists(path)) {
        std::string error;
        if (!glh::write_glh_file(make(), path, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
            std::exit(1);
        }
    }
    return path;
}

std::string module_file(const char* stem, int module) { return "src/" + std::string(stem) + std::to_string(module) + ".cpp"; }

// The file information of a set of `files` modules named by `stem`, all of
// the language `language`.
glh::RepositorySpec file_information(const char* set, const char* stem, int files, int language) {
    std::vector<glh::EntrySpec> modnums, langcodes;
    for (int m = 1; m <= files; ++m) {
        modnums.push_back(entry({{3, 2}}, module_file(stem, m), std::to_string(m)));
        langcodes.push_back(entry({{3, 3}}, module_file(stem, m), std::to_string(language)));
    }
    glh::RepositorySpec glt{"glt", 0, {}, {}};
    glt.libraries.push_back(dictionary("FileInformation", {{"SetName", {entry({{3, 1}}, {}, set)}},
                                                           {"FilesInSetWithModnum", std::move(modnums)},
                                                           {"FilesInSetWithLangCode", std::move(langcodes)}}));
    return glt;
}

// ---------------------------------------------------------------------------
// A class of a million declarations

constexpr int kOwnerModules = 1000;
constexpr int kDeclarationsPerModule = 1000;
constexpr int kOwnerViolations = 2000;

// Module m: class Owner (number 1, lines 1 to 10), its declarations at line
// 5 (the first, number 2, with the body procedure 1; the others without a
// number), and violations at line 1000 of procedures 1 and 2.
glh::GlhFileSpec class_file() {
    glh::GlhFileSpec spec;
    glh::RepositorySpec glm{"glm", 0, {}, {}};
    for (int m = 1; m <= kOwnerModules; ++m) {
        glh::LibrarySpec unit;
        unit.name = module_file("o", m);
        unit.entries.push_back(entry({{0, 1}, {1, m}, {2, 1}, {3, 10}, {5, 10}}, {}, "Owner"));
        for (int d = 0; d < kDeclarationsPerModule; ++d) {
            unit.entries.push_back(entry({{0, d == 0 ? 2 : 0}, {1, m}, {2, 5}, {3, 40}, {7, 1}}));
        }
        unit.entries.push_back(entry({{1, m}, {2, 1}, {3, 41}, {7, 2}}));
        glm.libraries.push_back(std::move(unit));
    }
    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$"));
    glh::LibrarySpec results;
    results.name = "owners";
    glh::IndexSpec functions{"Functions", {}, false};
    for (int i = 0; i < kOwnerViolations; ++i) {
        const int module = 1 + i % kOwnerModules;
        const int procedure = 1 + (i / kOwnerModules) % 2;
        results.entries.push_back(entry({{1, module}, {2, procedure}, {3, 20}, {6, 1 + i % kRules}, {7, 'S'}, {9, 6},
                                         {10, 1000}, {11, 1000}}));
        functions.keys.push_back(key("v" + std::to_string(i), static_cast<std::uint64_t>(i), 1));
    }
    results.indexes = std::vector<glh::IndexSpec>{functions};
    glq.libraries.push_back(std::move(results));
    spec.repositories = {file_information("owners", "o", kOwnerModules, 6), std::move(glm), std::move(glq)};
    return spec;
}

long enumerate_owner(const std::string& path, const char* class_name) {
    reset_glh_reading();
    init_glh_reading_for_file(path.c_str(), "owners");
    if (class_name != nullptr && set_class_filter(class_name) != 0) return -1;
    violation_record record;
    long count = 0;
    while (read_violation(&record) == 1) ++count;
    reset_glh_reading();
    return count;
}

void BM_ClassOfManyDeclarations(benchmark::State& state) {
    const std::string path = written_once("bench-owner-1m.glh", class_file);
    ChildFigures all, owner;
    for (auto _ : state) {
        all = in_child([&] { return enumerate_owner(path, nullptr); });
        owner = in_child([&] { return enumerate_owner(path, "Owner"); });
        if (all.count != kOwnerViolations || owner.count != kOwnerViolations / 2) {
            std::fprintf(stderr, "unfiltered %ld, in the class %ld\n", all.count, owner.count);
            state.SkipWithError("wrong number of violations");
        }
    }
    state.counters["unfiltered_violations"] = static_cast<double>(all.count);
    state.counters["class_violations"] = static_cast<double>(owner.count);
    state.counters["unfiltered_s"] = all.seconds;
    state.counters["class_s"] = owner.seconds;
    state.counters["class_peak_MiB"] = static_cast<double>(owner.peak_kib) / 1024.0;
    state.counters["unfiltered_peak_MiB"] = static_cast<double>(all.peak_kib) / 1024.0;
}

// ---------------------------------------------------------------------------
// Libraries of records never written

constexpr int kBombRecords = 1000000;
constexpr int kBombViolations = 10;

// A record every record of the library reads as: field 3 the kind, the
// text of 1,000 characters its name.
glh::RawRecordSpec fill_record(std::initializer_list<std::pair<int, int>> fields, bool named) {
    glh::RawRecordSpec fill;
    for (auto [index, value] : fields) fill.fields[static_cast<std::size_t>(index)] = value;
    if (named) {
        fill.name = std::string(1000, 'X');
        fill.fields[12] = 1000;
    }
    return fill;
}

glh::LibrarySpec never_written(const char* name, const glh::RawRecordSpec& fill) {
    glh::LibrarySpec library;
    library.name = name;
    library.unwritten_records = kBombRecords;
    library.unwritten_fill = fill;
    return library;
}

// Set "bomb" of one C++ file, module 1, whose unit library defines class
// Shape (lines 1 to 100, number 1) with 10 violations in its lines; beside
// it the library "bomb" of the static information, never written.
glh::GlhFileSpec static_information_bomb(int kind) {
    glh::GlhFileSpec spec;
    glh::RepositorySpec glm{"glm", 0, {}, {}};
    glh::LibrarySpec unit;
    unit.name = module_file("b", 1);
    unit.entries.push_back(entry({{0, 1}, {1, 1}, {2, 1}, {3, 10}, {5, 100}}, {}, "Shape"));
    glm.libraries.push_back(std::move(unit));
    switch (kind) {
        case 10:  // classes of module 1 at file level, each named by 1,000 characters
            glm.libraries.push_back(never_written("bomb", fill_record({{1, 1}, {2, 1}, {3, 10}, {5, 100}}, true)));
            break;
        case 40:  // declarations of Shape's procedures
            glm.libraries.push_back(never_written("bomb", fill_record({{0, 2}, {1, 1}, {2, 5}, {3, 40}, {7, 1}}, true)));
            break;
        default:  // a kind the loader does not keep
            glm.libraries.push_back(never_written("bomb", fill_record({{1, 1}, {2, 1}, {3, kind}, {5, 100}}, true)));
            break;
    }
    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$", false, kBombViolations));
    glh::LibrarySpec results;
    results.name = "bomb";
    glh::IndexSpec functions{"Functions", {}, false};
    for (int i = 0; i < kBombViolations; ++i) {
        results.entries.push_back(entry({{1, 1}, {2, 1}, {3, 20}, {6, 1 + i}, {7, 'S'}, {9, 6}, {10, 10 + i}, {11, 10 + i}}));
    }
    functions.keys.push_back(key("f", 0, kBombViolations));
    results.indexes = std::vector<glh::IndexSpec>{functions};
    glq.libraries.push_back(std::move(results));
    spec.repositories = {file_information("bomb", "b", 1, 6), std::move(glm), std::move(glq)};
    return spec;
}

void BM_StaticInformationBomb(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string path = "bench-static-bomb-" + std::to_string(kind) + ".glh";
    if (!std::filesystem::exists(path)) {
        std::string error;
        if (!glh::write_glh_file(static_information_bomb(kind), path, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ChildFigures figures;
    for (auto _ : state) {
        figures = in_child([&] {
            reset_glh_reading();
            init_glh_reading_for_file(path.c_str(), "bomb");
            if (set_class_filter("Shape") != 0) return -1L;
            violation_record record;
            long count = 0;
            while (read_violation(&record) == 1) ++count;
            reset_glh_reading();
            return count;
        });
        if (figures.count != kBombViolations) {
            std::fprintf(stderr, "in the class %ld\n", figures.count);
            state.SkipWithError("wrong number of violations");
        }
    }
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
    state.counters["class_s"] = figures.seconds;
    state.counters["peak_MiB"] = static_cast<double>(figures.peak_kib) / 1024.0;
}

// Three model-name libraries (C++, C, general) of 1,000,000 records never
// written, each a model named by 1,000 characters.
glh::GlhFileSpec model_name_bomb() {
    glh::GlhFileSpec spec;
    glh::RepositorySpec glq{"glq", 0, {}, {}};
    for (const char* library : {"$$VANT_CPP_MODELS$$", "$$VANT_C_MODELS$$", "$$VANT_MODELS$$"}) {
        glq.libraries.push_back(never_written(library, fill_record({{3, 80}}, true)));
    }
    glq.libraries.push_back(penalties("$$VANT_CPP_PENALTIES$$", false, kBombViolations));
    spec.repositories = {file_information("bomb", "b", 1, 6), std::move(glq)};
    return spec;
}

void BM_ModelNameBomb(benchmark::State& state) {
    const std::string path = written_once("bench-model-bomb.glh", model_name_bomb);
    ChildFigures figures;
    for (auto _ : state) {
        figures = in_child([&] {
            reset_glh_reading();
            init_glh_reading_for_file(path.c_str(), "bomb");
            char name[GLHREADER_MODEL_NAME_SIZE];
            long count = 0;
            for (int more = read_first_model(name); more == 1; more = read_next_model(name)) ++count;
            reset_glh_reading();
            return count;
        });
        if (figures.count != 3L * kBombRecords) {
            std::fprintf(stderr, "models %ld\n", figures.count);
            state.SkipWithError("wrong number of models");
        }
    }
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
    state.counters["models"] = static_cast<double>(figures.count);
    state.counters["walk_s"] = figures.seconds;
    state.counters["peak_MiB"] = static_cast<double>(figures.peak_kib) / 1024.0;
}

// ---------------------------------------------------------------------------
// A walk of 3,000 files asking each for its model

constexpr int kWalkFiles = 3000;
constexpr int kWalkPerFile = 10;

glh::GlhFileSpec walk_file() {
    glh::GlhFileSpec spec;
    glh::LibrarySpec set_files;
    set_files.name = "walk";
    glh::IndexSpec files_index{"Files", {}, false};
    for (int f = 1; f <= kWalkFiles; ++f) {
        set_files.entries.push_back(entry({{1, f}, {2, 2}, {3, 11}}, {}, module_file("w", f)));
        files_index.keys.push_back(key("module" + std::to_string(f), static_cast<std::uint64_t>(f - 1), 1));
    }
    set_files.indexes = std::vector<glh::IndexSpec>{files_index};
    glh::RepositorySpec glc{"glc", 0, {}, {}};
    glc.libraries.push_back(std::move(set_files));

    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(penalties("$$VANT_C_PENALTIES$$", true));
    // The model at analysis is the last of many entries; the level
    // descriptions name it.
    glh::LibrarySpec at_analysis;
    at_analysis.name = "$$VANT_C_MODEL_AT_ANALYSIS$$";
    for (int n = 0; n < 1000; ++n) at_analysis.entries.push_back(entry({{3, 31}}, {}, "model " + std::to_string(n)));
    at_analysis.entries.push_back(entry({{3, 31}}, {}, "MISRA-C:2004"));
    glq.libraries.push_back(std::move(at_analysis));
    glh::LibrarySpec descriptions;
    descriptions.name = "$$VANT_C_MODEL_DESCRIPTIONS$$";
    for (const char* line : {"MISRA-C:2004:M:Required", "MISRA-C:2004:O:Advisory"}) {
        descriptions.entries.push_back(entry({{3, 80}}, {}, line));
    }
    glq.libraries.push_back(std::move(descriptions));
    glh::LibrarySpec results;
    results.name = "walk";
    glh::IndexSpec functions{"Functions", {}, false};
    for (int f = 1; f <= kWalkFiles; ++f) {
        for (int i = 0; i < kWalkPerFile; ++i) {
            const int n = (f - 1) * kWalkPerFile + i;
            results.entries.push_back(entry({{1, f}, {2, 1}, {3, 20}, {6, 1 + n % kRules}, {7, 'S'}, {9, 2},
                                             {10, 10 + i}, {11, 10 + i}}));
        }
        functions.keys.push_back(key("f" + std::to_string(f), static_cast<std::uint64_t>(f - 1) * kWalkPerFile,
                                     kWalkPerFile));
    }
    results.indexes = std::vector<glh::IndexSpec>{functions};
    glq.libraries.push_back(std::move(results));
    spec.repositories = {file_information("walk", "w", kWalkFiles, 2), std::move(glc), std::move(glq)};
    return spec;
}

// The walk of examples/read_violations.c, with or without its model
// questions; the number of violations (with a level of 1 to 4 when asked).
long walk_files(const std::string& path, bool ask_models) {
    reset_glh_reading();
    char file_name[GLHREADER_FILE_NAME_SIZE];
    char model[GLHREADER_MODEL_NAME_SIZE];
    char slots[GLHREADER_LEVEL_DESCRIPTION_SLOTS][GLHREADER_LEVEL_DESCRIPTION_SIZE];
    violation_record violation;
    long count = 0;
    while (init_glh_reading_next_file(path.c_str(), file_name) == 1) {
        if (ask_models) {
            get_model_at_analysis(model);
            if (std::string(model) != "MISRA-C:2004") return -1;
            get_level_descriptions_for_analysis_model(&slots[0][0]);
        }
        while (read_violation(&violation) == 1) {
            const int level = ask_models ? get_violation_level_for_analysis_model(nullptr, &violation) : 1;
            if (level >= 1 && level <= 4) ++count;
        }
    }
    reset_glh_reading();
    return count;
}

// Runs of each walk, taken in turn; the fastest of each counts, so that
// other work on the machine weighs on the ratio as little as it can.
constexpr int kWalkRuns = 5;

void BM_WalkWithModels(benchmark::State& state) {
    const std::string path = written_once("bench-walk3k-models.glh", walk_file);
    ChildFigures plain, models;
    for (auto _ : state) {
        for (int run = 0; run < kWalkRuns; ++run) {
            const ChildFigures plain_run = in_child([&] { return walk_files(path, false); });
            const ChildFigures models_run = in_child([&] { return walk_files(path, true); });
            if (plain_run.count != kWalkFiles * kWalkPerFile || models_run.count != plain_run.count) {
                std::fprintf(stderr, "walk %ld, with models %ld\n", plain_run.count, models_run.count);
                state.SkipWithError("wrong number of violations");
                return;
            }
            if (run == 0 || plain_run.seconds < plain.seconds) plain = plain_run;
            if (run == 0 || models_run.seconds < models.seconds) models = models_run;
        }
    }
    state.counters["walk_violations"] = static_cast<double>(plain.count);
    state.counters["models_violations"] = static_cast<double>(models.count);
    state.counters["walk_s"] = plain.seconds;
    state.counters["models_s"] = models.seconds;
    state.counters["model_ratio"] = plain.seconds > 0 ? models.seconds / plain.seconds : 0;
    state.counters["per_file_ms"] = models.seconds * 1000.0 / kWalkFiles;
}

// ---------------------------------------------------------------------------
// A profile of many sections

// Loads the profile of `sections` sections from a fresh process; the
// seconds of the first query, which locates and loads it.
double load_profile(int sections) {
    const std::string directory = "bench-profile-" + std::to_string(sections);
    std::filesystem::create_directories(directory);
    const std::string file = directory + "/Corvane.ini";
    if (!std::filesystem::exists(file)) {
        std::ofstream out(file);
        out << "[C/C++ VANT Corvane]\nLOAD_INI_TO_MEMORY=T\n";
        for (int s = 0; s < sections; ++s) out << "[Section " << s << "]\nKEY" << s << "=value " << s << "\n";
    }
    const ChildFigures figures = in_child([&] {
        setenv("CORVANE", directory.c_str(), 1);
        const char* value = glh::get_profile_string("LOAD_INI_TO_MEMORY", "none");
        return value != nullptr && std::string(value) == "T" ? 1L : 0L;
    });
    return figures.count == 1 ? figures.seconds : -1;
}

void BM_ProfileSections(benchmark::State& state) {
    double small = -1, large = -1;
    for (auto _ : state) {
        small = load_profile(2000);
        large = load_profile(20000);
        if (small < 0 || large < 0) state.SkipWithError("profile not read");
    }
    state.counters["sections2k_s"] = small;
    state.counters["sections20k_s"] = large;
    state.counters["ratio"] = small > 0 ? large / small : 0;
}

// ---------------------------------------------------------------------------
// Index keys kept compactly without creation order

glh::GlhFileSpec keys_file(int keys, bool untracked) {
    glh::GlhFileSpec spec;
    glh::LibrarySpec library;
    library.name = "keys";
    glh::IndexSpec functions{"Functions", {}, untracked};
    for (int k = 0; k < keys; ++k) {
        library.entries.push_back(entry({{1, 1}, {2, k}, {3, 20}}));
        functions.keys.push_back(key("proc" + std::to_string(k), static_cast<std::uint64_t>(k), 1));
    }
    library.indexes = std::vector<glh::IndexSpec>{functions};
    glh::RepositorySpec glq{"glq", 0, {}, {}};
    glq.libraries.push_back(std::move(library));
    spec.repositories = {std::move(glq)};
    return spec;
}

// HDF5 1.10 numbers the attributes of an object whose creation order it
// tracks with 16 bits: no more keys than this can be written tracked.
constexpr int kMostTrackedKeys = 65535;

// Seconds to read the whole index of the file; negative when it fails.
double read_keys(int keys, bool untracked) {
    const std::string path = "bench-keys-" + std::to_string(keys) + (untracked ? "-untracked" : "-tracked") + ".glh";
    if (!std::filesystem::exists(path)) {
        std::string error;
        if (!glh::write_glh_file(keys_file(keys, untracked), path, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
            return -1;
        }
    }
    const ChildFigures figures = in_child([&] {
        auto file = glh::glh_open_file(path.c_str(), "READ_ONLY");
        auto repository = glh::glh_find_repository("glq", 0, file.get());
        auto library = glh::glh_open_library("keys", repository.get());
        if (!library) return 0L;
        auto index = glh::glh_read_index(*library, "Functions", glh::kListKindFunctions);
        return index ? static_cast<long>(index->count()) : 0L;
    });
    return figures.count == keys ? figures.seconds : -1;
}

// n keys untracked against n tracked, or against the most keys that can be
// tracked when n is more: the ratio of the time per key.
void BM_UntrackedKeys(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const int tracked_keys = std::min(keys, kMostTrackedKeys);
    double tracked = -1, untracked = -1;
    for (auto _ : state) {
        tracked = read_keys(tracked_keys, false);
        untracked = read_keys(keys, true);
        if (tracked < 0 || untracked < 0) state.SkipWithError("keys not read");
    }
    const double tracked_per_key = tracked / tracked_keys;
    const double untracked_per_key = untracked / keys;
    state.counters["tracked_keys"] = tracked_keys;
    state.counters["tracked_s"] = tracked;
    state.counters["untracked_s"] = untracked;
    state.counters["tracked_us_per_key"] = tracked_per_key * 1e6;
    state.counters["untracked_us_per_key"] = untracked_per_key * 1e6;
    state.counters["ratio"] = tracked > 0 ? untracked_per_key / tracked_per_key : 0;
}

}  // namespace

// The profile first: the process-wide profile state a child inherits must
// not have been worked out by the parent yet.
BENCHMARK(BM_ProfileSections)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClassOfManyDeclarations)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WalkWithModels)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UntrackedKeys)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StaticInformationBomb)->Arg(10)->Arg(40)->Arg(99)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ModelNameBomb)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
