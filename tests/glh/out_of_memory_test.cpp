// Reads that run out of memory fail with a status of their own, told apart
// from what is missing and what is damaged.
//
// This file replaces the global operator new of the test_glh program (see
// failing_allocations.h) so that a test can make large allocations fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_allocations.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"

namespace glh {
namespace {

using nlohmann::json;
using test::expect_failed;
using test::FailingAllocations;
using test::open_hdf5_objects;
using test::write_glh_fixture;

// Allocations of a mebibyte and more fail.
constexpr std::size_t kLarge = std::size_t{1} << 20;

TEST(OutOfMemory, RecordReadsSayTheyRanOutOfMemory) {
    // 1000 records take more than a mebibyte in memory.
    json entries = json::array();
    std::vector<int> all;
    for (int i = 0; i < 1000; ++i) {
        entries.push_back({{"value", "e" + std::to_string(i)}});
        all.push_back(i);
    }
    const json library = {
        {"name", "big"}, {"entries", entries}, {"indexes", {{"Functions", {{{"key", "all"}, {"entries", all}}}}}}};
    const std::string path =
        write_glh_fixture({{"repositories", {{{"tag", "glq"}, {"libraries", json::array({library})}}}}});
    {
        glh_file_ptr file = glh_open_file(path.c_str(), "READ_ONLY");
        glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
        glh_library_ptr library = glh_open_library("big", repository.get());
        ASSERT_TRUE(library);
        FailingAllocations failing(kLarge);
        expect_failed(glh_read_records(*library), Status::no_memory,
                      "records of library big: out of memory reading 1000 records");
        expect_failed(glh_read_index(*library, kIndexFunctions, kListKindFunctions), Status::no_memory,
                      "index Functions of library big: key all: out of memory reading 1000 records");
    }
    EXPECT_EQ(open_hdf5_objects(), 0);
}

}  // namespace
}  // namespace glh
