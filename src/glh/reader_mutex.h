// The reader mutex: one process-wide, non-recursive mutex held by every
// operation that opens a GLH file by path, from before the open until after
// the close. A thread must never take it twice.
#pragma once

#include <mutex>

namespace glh {

// Created on first use; lives until the process ends.
std::mutex& reader_mutex();

using ReaderLock = std::lock_guard<std::mutex>;

}  // namespace glh
