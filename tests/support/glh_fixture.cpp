/*
 * Writes GLH files for tests from JSON descriptions into one directory per running test under the
 * build tree. glh_fixture_path makes each path and removes a stale file there; write_glh_fixture
 * and write_glh_fixture_file both go through it. A writer, read or JSON parse failure becomes a
 * fatal gtest failure followed by a thrown FixtureNotWritten, which ends the calling test body.
 * Hdf5LeftClosed checks after each test that no HDF5 object or file was left open.
 */
#include "glh_fixture.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "writer/glh_writer.h"
#include "hdf/hdf_access.h"
#include "glh/repository_library.h"

namespace glh::test {

namespace {

namespace fs = std::filesystem;

// Thrown after a fatal failure has been recorded, to leave the test body.
struct FixtureNotWritten : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every character outside letters, digits, '.', '-' and '_' becomes '_', so "Suite.Test/1" gives
// "Suite.Test_1"; an empty name becomes "unnamed".
std::string safe_file_name(std::string name) {
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    return name.empty() ? std::string("unnamed") : name;
}

fs::path test_directory() {
    // Outside a test (a suite's set-up) the directory is the process's own:
    // test programs run side by side, one test per process.
    std::string test = "outside-tests-" + std::to_string(::getpid());
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        test = std::string(info->test_suite_name()) + "." + info->name();
    }
    fs::path directory = fs::path(GLH_TEST_BUILD_DIR) / "fixtures-out" / safe_file_name(test);
    fs::create_directories(directory);
    return directory;
}

[[noreturn]] void fail_fixture(const std::string& message) {
    // FAIL() returns from the function it appears in, so it sits in its own lambda; the throw that
    // follows is what leaves the test body.
    [&] { FAIL() << message; }();
    throw FixtureNotWritten(message);
}

}  // namespace

std::string glh_fixture_path(const std::string& name) {
    const fs::path path = test_directory() / (safe_file_name(name) + ".glh");
    fs::remove(path);
    return path.string();
}

std::string write_glh_fixture(const nlohmann::json& description, const std::string& name) {
    static int written = 0;
    const std::string path = glh_fixture_path(name.empty() ? "fixture-" + std::to_string(++written) : name);
    std::string error;
    if (!write_glh_file(description, path, &error)) fail_fixture("writing GLH fixture " + path + ": " + error);
    return path;
}

std::string write_glh_fixture_file(const std::string& json_file_in_fixture_dir) {
    const fs::path source = fs::path(GLH_TEST_FIXTURE_DIR) / json_file_in_fixture_dir;
    std::ifstream in(source);
    if (!in) fail_fixture("cannot read fixture description " + source.string());
    // Parsing with exceptions off turns malformed JSON into a discarded value, which the next line
    // reports as a fixture failure instead of letting a parse exception escape.
    const nlohmann::json description = nlohmann::json::parse(in, nullptr, false);
    if (description.is_discarded()) fail_fixture("fixture description " + source.string() + " is not valid JSON");
    return write_glh_fixture(description, source.stem().string());
}

nlohmann::json small_glh_description() {
    return {{"repositories", {{{"tag", "glq"}, {"libraries", {{{"name", "lib"}, {"entries", {{{"value", "x"}}}}}}}}}}};
}

int open_hdf5_objects() {
    const ssize_t count = HDFFget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL, GLH_HERE);
    // A count of zero, or a negative error value, is returned unchanged.
    if (count <= 0) return static_cast<int>(count);
    std::vector<hid_t> ids(static_cast<std::size_t>(count));
    const ssize_t listed = HDFFget_obj_ids(H5F_OBJ_ALL, ids.size(), ids.data(), GLH_HERE);
    if (listed < 0) return static_cast<int>(listed);
    int open = 0;
    for (ssize_t i = 0; i < listed; ++i) {
        if (ids[static_cast<std::size_t>(i)] != glh_record_type()) ++open;
    }
    return open;
}

void Hdf5LeftClosed::TearDown() {
    EXPECT_EQ(open_hdf5_objects(), 0);
    EXPECT_EQ(hdf::open_file_count(), 0);
}

}  // namespace glh::test
