#include "glh/reader_mutex.h"

namespace glh {

std::mutex& reader_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace glh
