// What the fault sweeps arm: the Nth HDF5 call made through the access
// layer, or the Nth allocation counted, fails.
//
// Include this header in exactly one source file of a test program: it
// includes failing_allocations.h, which replaces the program's global
// operator new and delete.
#pragma once

#include <ostream>

#include "failing_allocations.h"
#include "hdf/fault_injection.h"

namespace glh::test {

enum class Failing { hdf5_call, allocation };

// Shown in the test's name by CTest and in failures.
inline void PrintTo(Failing c, std::ostream* os) { *os << (c == Failing::hdf5_call ? "HDF5 calls" : "allocations"); }

inline void arm(Failing failing, long n) {
    if (failing == Failing::hdf5_call) {
        hdf::fault_injection::fail_nth_call(n);
    } else {
        arm_allocation_countdown(n);
    }
}

inline void disarm() {
    hdf::fault_injection::fail_nth_call(0);
    disarm_allocation_countdown();
}

inline long counted(Failing failing) {
    return failing == Failing::hdf5_call ? hdf::fault_injection::calls_counted() : allocations_counted();
}

inline bool fired(Failing failing) {
    return failing == Failing::hdf5_call ? hdf::fault_injection::fired() : allocation_countdown_fired();
}

}  // namespace glh::test
