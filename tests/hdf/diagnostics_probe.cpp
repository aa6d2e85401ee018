// A process of its own for the storage diagnostics tests that need one
// started their way: under another program name (argv[0]), set-group-id,
// or in a current directory where a log name is already taken. It makes
// one failed call of a logged wrapper, which the diagnostics report when
// the profile switches them on, prints whether it runs in secure mode
// (AT_SECURE) and exits 0.
#include <sys/auxv.h>

#include <cstdio>

#include "hdf/hdf_access.h"

int main() {
    HDFEset_auto(nullptr, nullptr, "probe.cpp", 1);
    HDFLexists(-1, "x", "probe.cpp", 2);
    std::printf("secure %lu\n", getauxval(AT_SECURE));
    // Out before anything that runs at exit (a leak checker) could end the
    // process without flushing.
    std::fflush(stdout);
    return 0;
}
