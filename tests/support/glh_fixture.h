// GLH files for tests: written from JSON descriptions (docs/glh-json-format.md)
// into a directory of their own per test, under the build tree.
//
// Writing a fixture leaves HDF5 and every id open in the process as they
// were: files the writer creates never restart HDF5.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "glh/glh_result.h"

namespace glh::test {

// A fresh path "<name>.glh" in the running test's own directory
// (GLH_TEST_BUILD_DIR/fixtures-out/<Suite>.<Test>/); any file already there
// is removed.
std::string glh_fixture_path(const std::string& name);

// Writes the description and returns the file's path. When the writer
// fails the test fails fatally with the writer's message and the test body
// is left (the helper throws after recording the failure). Without a name
// the files of one test are numbered fixture-1, fixture-2, ...
std::string write_glh_fixture(const nlohmann::json& description, const std::string& name = "");

// Reads the JSON file of that name from tests/fixtures and writes it as
// write_glh_fixture does, named after the JSON file.
std::string write_glh_fixture_file(const std::string& json_file_in_fixture_dir);

// A small GLH file: one GLQ repository holding one library "lib" of one
// entry.
nlohmann::json small_glh_description();

// Number of HDF5 objects (files, groups, datasets, named datatypes,
// attributes) open in the process, not counting the record type that the
// repository library keeps for the whole time HDF5 is started.
int open_hdf5_objects();

// A fixture whose every test must leave no HDF5 object and no file open
// behind it.
class Hdf5LeftClosed : public ::testing::Test {
protected:
    void TearDown() override;
};

// Expects a failed result with this status and reason; with
// `hdf5_reason_follows` the reason goes on with ": " and what HDF5 said.
template <class T>
void expect_failed(const Result<T>& result, Status status, const std::string& reason,
                   bool hdf5_reason_follows = false) {
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status(), status);
    if (hdf5_reason_follows) {
        EXPECT_EQ(result.reason().rfind(reason + ": ", 0), 0u) << result.reason();
        EXPECT_GT(result.reason().size(), reason.size() + 2) << result.reason();
    } else {
        EXPECT_EQ(result.reason(), reason);
    }
}

}  // namespace glh::test

namespace glh {

// How test failures show statuses and results.
inline void PrintTo(Status status, std::ostream* os) { *os << status_text(status); }

template <class T>
void PrintTo(const Result<T>& result, std::ostream* os) {
    *os << status_text(result.status());
    if (!result.ok()) *os << " (" << result.reason() << ")";
}

}  // namespace glh
