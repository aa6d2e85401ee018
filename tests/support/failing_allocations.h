// Allocations that a test can make fail.
//
// Include this header in exactly one source file of a test program: it
// replaces the program's global operator new and delete. They allocate as
// usual, except while a FailingAllocations lives (then every allocation of
// at least the size it names fails) or while an armed allocation countdown
// counts (then the Nth allocation counted fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace glh::test {

namespace detail {
inline std::size_t failing_from = SIZE_MAX;  // SIZE_MAX: nothing fails

struct Countdown {
    bool armed = false;
    bool counting = false;  // allocations count only while this is set
    long remaining = 0;
    long counted = 0;
    bool fired = false;
};
inline Countdown countdown;
}  // namespace detail

// The allocation countdown: armed with n, the nth allocation made while
// counting is on fails (n = 1: the next). Counting is on while a
// CountedAllocations lives, so a test counts only the code it names.
inline void arm_allocation_countdown(long n) { detail::countdown = detail::Countdown{n > 0, false, n, 0, false}; }
inline void disarm_allocation_countdown() { detail::countdown = detail::Countdown{}; }
inline long allocations_counted() { return detail::countdown.counted; }
inline bool allocation_countdown_fired() { return detail::countdown.fired; }

struct CountedAllocations {
    CountedAllocations() { detail::countdown.counting = true; }
    ~CountedAllocations() { detail::countdown.counting = false; }
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
};

// Every allocation (by default), or every allocation of at least
// `from_size` bytes, fails while one of these lives.
struct FailingAllocations {
    explicit FailingAllocations(std::size_t from_size = 0) : previous_(detail::failing_from) {
        detail::failing_from = from_size;
    }
    ~FailingAllocations() { detail::failing_from = previous_; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

private:
    std::size_t previous_;
};

namespace detail {
inline void* allocate(std::size_t size) {
    if (size >= failing_from) throw std::bad_alloc();
    if (countdown.armed && countdown.counting) {
        ++countdown.counted;
        if (!countdown.fired && --countdown.remaining <= 0) {
            countdown.fired = true;
            throw std::bad_alloc();
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
}  // namespace detail

}  // namespace glh::test

void* operator new(std::size_t size) { return glh::test::detail::allocate(size); }
void* operator new[](std::size_t size) { return glh::test::detail::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return glh::test::detail::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
