// A growing array of plain values in memory mapped from the system, apart
// from the heap.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace glh {

// A growing array of plain values in memory mapped apart: it grows by
// remapping, and gives the pages of a prefix no longer needed back to the
// system at once (a heap block would keep them with the process).
template <class T>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by remapping");

public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray() {
        if (data_ != nullptr) munmap(data_, capacity_ * sizeof(T));
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        data_[size_++] = value;
    }
    // Drops the values from `size` on.
    void shrink(std::size_t size) { size_ = std::min(size, size_); }
    // Gives back the whole pages holding only values before `first`, which
    // are not looked at again.
    void release_before(std::size_t first) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = first * sizeof(T) / page * page;
        if (bytes <= released_) return;
        madvise(reinterpret_cast<char*>(data_) + released_, bytes - released_, MADV_DONTNEED);
        released_ = bytes;
    }

private:
    void grow() {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t capacity = std::max<std::size_t>(capacity_ * 2, page / sizeof(T) + 1);
        void* grown = data_ == nullptr
                          ? mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                 -1, 0)
                          : mremap(data_, capacity_ * sizeof(T), capacity * sizeof(T), MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t released_ = 0;  // bytes from the start given back
};

}  // namespace glh
