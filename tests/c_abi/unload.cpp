// Loads the shared library, has it log a failed storage call (which reads
// the profile and the program name), unloads it, and expects every block
// the library took with operator new to have been given back by then: what
// the library keeps for the whole process is released by its unload hook.
// Usage: abi_unload LIBRARY GLH_TOOL DIRECTORY (a directory of its own,
// made afresh).
//
// The blocks are counted by this program's own operator new and delete,
// which the library's calls reach because the program exports them.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "glhreader.h"

namespace {

std::atomic<long long> live_bytes{0};

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) live_bytes += static_cast<long long>(malloc_usable_size(block));
    return block;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    void* block = nullptr;
    if (posix_memalign(&block, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) return nullptr;
    live_bytes += static_cast<long long>(malloc_usable_size(block));
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    live_bytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocate_aligned(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

namespace {

// A catalogue whose one rule key cannot be read as a reference: reading
// the rules fails a logged storage call.
const char* const kDamagedCatalogue = R"({"repositories": [{"tag": "glq", "libraries": [
  {"name": "$$VANT_C_PENALTIES$$", "entries": [{"fields": {"3": 90, "6": 83, "8": 12}, "value": " Rule."}],
   "indexes": {"Penaltys": [{"key": "rule0", "damage": "unreadable"}]}}]}]})";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: abi_unload LIBRARY GLH_TOOL DIRECTORY\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path directory = argv[3];
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::ofstream(directory / "Corvane.ini") << "[C/C++ VANT Corvane]\nPRINTDATE=FALSE\n";
    std::ofstream(directory / "damaged.json") << kDamagedCatalogue;
    const std::string build = std::string("'") + argv[2] + "' build '" + (directory / "damaged.json").string() + "' '" +
                              (directory / "damaged.glh").string() + "'";
    if (std::system(build.c_str()) != 0) {
        std::fprintf(stderr, "cannot write the GLH file\n");
        return 1;
    }
    setenv("CORVANE", directory.c_str(), 1);
    if (chdir(directory.c_str()) != 0) return 1;

    const long long before = live_bytes;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    using init_fn = int (*)(const char*, const char*);
    using read_rule_fn = int (*)(rule_record*, char*);
    const auto init = reinterpret_cast<init_fn>(dlsym(library, "init_glh_reading_for_file"));
    const auto read_rule = reinterpret_cast<read_rule_fn>(dlsym(library, "read_rule"));
    if (init == nullptr || read_rule == nullptr) {
        std::fprintf(stderr, "missing entry points\n");
        return 1;
    }
    init("damaged.glh", "s");
    rule_record rule;
    char language[GLHREADER_LANGUAGE_NAME_SIZE];
    while (read_rule(&rule, language) == 1) {
    }
    dlclose(library);
    const long long after = live_bytes;

    int failures = 0;
    struct stat log {};
    if (stat("glhapi.log", &log) != 0 || log.st_size == 0) {
        std::fprintf(stderr, "no failed storage call was logged\n");
        ++failures;
    }
    if (after != before) {
        std::fprintf(stderr, "%lld bytes taken with operator new are still held after the unload\n", after - before);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
