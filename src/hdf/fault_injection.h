// Fault injection for tests: makes the Nth HDF5 call made through the
// access layer fail as if HDF5 had refused it, so that a test can sweep N
// over a scenario and check that every failure is handled. Disarmed unless
// a test arms it; the check on each call is one load. Not exported from the
// shared library.
//
// Close calls are never made to fail: a close that HDF5 refuses leaves its
// object open whatever the caller does, so there is nothing to test.
#pragma once

namespace glh::hdf::fault_injection {

// Arms the countdown: the nth wrapped call from now (1 = the next) fails.
// 0 disarms.
void fail_nth_call(long n);

// True when the armed failure has been given since the last arming.
bool fired();

// Wrapped calls counted since the last arming (whether or not it fired).
long calls_counted();

// For the wrappers: true when this call must fail.
bool take(const char* wrapper) noexcept;

}  // namespace glh::hdf::fault_injection
