// Writes the large GLH file of large_file.h (set "big", 1,000,000
// violations) into the current directory, unless it is there already, and
// prints its name: for benchmarks run outside the C++ ones.
#include <cstdio>

#include "large_file.h"

int main() {
    std::printf("%s\n", large_file_path(glh::RecordLayout::native).c_str());
    return 0;
}
