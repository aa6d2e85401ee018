/*
 * Hands out the one process-wide recursive mutex, built on first call.
 */
#include "glh/reader_mutex.h"

namespace glh {

std::recursive_mutex& reader_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace glh
