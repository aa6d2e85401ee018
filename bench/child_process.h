// Work measured in a child process of its own, so that its peak resident
// memory is its own and what it leaves behind does not weigh on the next.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <type_traits>

namespace glh::bench {

// Runs `work` in a child process (after giving back the heap the parent
// freed) and returns the Figures it returned, with `peak_kib` set to the
// child's peak resident memory; Figures{} when the child could not run or
// report. Figures must be trivially copyable: it crosses a pipe.
template <class Figures, class Work>
Figures run_in_child(Work work) {
    static_assert(std::is_trivially_copyable_v<Figures>);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(pipe_ends[0]);
        malloc_trim(0);
        const Figures figures = work();
        const ssize_t written = write(pipe_ends[1], &figures, sizeof figures);
        _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(pipe_ends[1]);
    Figures figures;
    if (read(pipe_ends[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = {};
    close(pipe_ends[0]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    figures.peak_kib = usage.ru_maxrss;
    return figures;
}

}  // namespace glh::bench
