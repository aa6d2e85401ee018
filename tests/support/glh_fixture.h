// GLH files for tests: written from JSON descriptions (docs/glh-json-format.md)
// into a directory of their own per test, under the build tree.
//
// Writing a fixture closes the file it wrote, which restarts HDF5 when no
// other file is open: write fixtures before opening HDF5 objects of your
// own, or keep a file open meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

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

}  // namespace glh::test
