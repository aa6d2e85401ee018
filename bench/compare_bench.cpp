// glh diff and --baseline on 1,000,000 violations, against the runs they
// extend, each in a child process of its own (time and peak memory):
//   - `glh diff OLD NEW` against `glh violations` of OLD and then of NEW
//     (the two enumerations), JSON to /dev/null;
//   - `glh violations --format sarif --baseline B` with the 1,000,000-entry
//     baseline of the file, against the same export without it.
// The diff reads the same file as OLD and NEW: every violation is then
// matched, which is the diff's most common case and keeps the whole old
// run's fingerprints in use to the end.
//
//   cmake --build build --target glh_compare_bench
//   (cd build/bench-run && ../bench/glh_compare_bench [FILE.glh])
//
// Without FILE, the large file of large_file.h (written into the working
// directory at the first run, about 1 GB).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "large_file.h"
#include "tool_main.h"

namespace {

struct Figures {
    double seconds = 0;
    int exit_code = -1;
    long peak_kib = 0;
};

int run_tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "glh");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return glh::tool::tool_main(static_cast<int>(arguments.size()), argv.data());
}

// The commands run one after the other in one child.
Figures measure(const std::vector<std::vector<std::string>>& commands) {
    std::fflush(stdout);
    return glh::bench::run_in_child<Figures>([&] {
        Figures figures;
        const auto start = std::chrono::steady_clock::now();
        figures.exit_code = 0;
        for (const auto& command : commands) figures.exit_code |= run_tool(command);
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return figures;
    });
}

// The best of `runs`, paired runs taken in turn so that a slow moment of
// the machine weighs on both.
std::pair<Figures, Figures> paired(const std::vector<std::vector<std::string>>& base,
                                   const std::vector<std::vector<std::string>>& measured, int runs = 3) {
    Figures best_base;
    Figures best_measured;
    for (int i = 0; i < runs; ++i) {
        const Figures b = measure(base);
        const Figures m = measure(measured);
        if (b.exit_code != 0 || m.exit_code != 0) {
            std::fprintf(stderr, "a run failed (exit codes %d and %d)\n", b.exit_code, m.exit_code);
            std::exit(1);
        }
        if (i == 0 || b.seconds < best_base.seconds) best_base = b;
        if (i == 0 || m.seconds < best_measured.seconds) best_measured = m;
    }
    return {best_base, best_measured};
}

void report(const char* what, const Figures& base, const Figures& measured, double time_target, double peak_target) {
    const double ratio = measured.seconds / base.seconds;
    const double peak = static_cast<double>(measured.peak_kib) / 1024.0;
    std::printf("%-44s %7.3f s against %7.3f s: ratio %.2f (target %.1f, %s); peak %.1f MiB (base %.1f MiB)%s\n",
                what, measured.seconds, base.seconds, ratio, time_target, ratio <= time_target ? "met" : "NOT met",
                peak, static_cast<double>(base.peak_kib) / 1024.0,
                peak_target > 0 ? (peak <= peak_target ? ", peak target met" : ", peak target NOT met") : "");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : large_file_path(glh::RecordLayout::native);
    const std::string baseline = "bench-baseline.json";
    if (run_tool({"baseline", file, "-o", baseline}) != 0) return 1;

    const auto [two, diff] = paired(
        {{"violations", file, "--format", "json", "-o", "/dev/null"},
         {"violations", file, "--format", "json", "-o", "/dev/null"}},
        {{"diff", file, file, "--format", "json", "-o", "/dev/null"}});
    report("glh diff (json) / two enumerations (json)", two, diff, 1.3, 160);

    const auto [plain, known] = paired({{"violations", file, "--format", "sarif", "-o", "/dev/null"}},
                                       {{"violations", file, "--format", "sarif", "--baseline", baseline, "-o",
                                         "/dev/null"}});
    report("sarif --baseline (1M entries) / sarif", plain, known, 1.3, 0);
    return 0;
}
