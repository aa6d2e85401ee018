// The reader mutex: the one process-wide lock around HDF5, which Debian's
// build does not make thread-safe. Every operation that calls HDF5 holds it
// from before its first call until after its last close; decoding, filtering
// and handing out results run outside it. It is recursive: an operation may
// call another that takes it, and a session (glh_session.h) closing its file
// takes it whether or not its caller holds it.
#pragma once

#include <mutex>

namespace glh {

// Created on first use; lives until the process ends.
std::recursive_mutex& reader_mutex();

using ReaderLock = std::lock_guard<std::recursive_mutex>;

}  // namespace glh
