/*
 * Keeps one process-wide countdown: fail_nth_call resets it, take() spends it on each wrapped call
 * other than a close and reports true once, and fired and calls_counted read it back.
 */
#include "hdf/fault_injection.h"

#include <cstring>

namespace glh::hdf::fault_injection {

namespace {

// Touched only under the reader mutex, like the rest of the access layer.
struct Countdown {
    bool armed = false;
    long remaining = 0;
    long counted = 0;
    bool fired = false;
};

Countdown countdown;

bool is_close(const char* wrapper) {
    const std::size_t length = std::strlen(wrapper);
    // Any wrapper name ending in "close", such as "HDFGclose", counts as a close and is neither
    // counted nor failed.
    return length >= 5 && std::strcmp(wrapper + length - 5, "close") == 0;
}

}  // namespace

void fail_nth_call(long n) { countdown = Countdown{n > 0, n, 0, false}; }

bool fired() { return countdown.fired; }

long calls_counted() { return countdown.counted; }

bool take(const char* wrapper) noexcept {
    if (!countdown.armed) return false;
    if (is_close(wrapper)) return false;
    ++countdown.counted;
    // With n = 2, the first call leaves remaining at 1 and passes, and the second brings it to 0
    // and fails; once fired, every later call passes.
    if (countdown.fired || --countdown.remaining > 0) return false;
    countdown.fired = true;
    return true;
}

}  // namespace glh::hdf::fault_injection
