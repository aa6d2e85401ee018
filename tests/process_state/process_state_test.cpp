// Tests of what HDF5 keeps for the whole process: the count of open files,
// the restart when the last file opened for writing closes, starting and
// stopping HDF5 (glh_lib_open, glh_lib_close), and the error list that a
// restart empties. Each test needs that state as a fresh process has it, or
// leaves it changed for the tests after it, so these tests pass only one per
// process: CTest runs them so, and the program is not meant to be run whole,
// shuffled or repeated.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "glh/repository_library.h"
#include "glh_fixture.h"
#include "hdf/hdf_access.h"

using namespace glh;
using namespace glh::test;

namespace {

class ProcessState : public Hdf5LeftClosed {};

// Leaves exactly one message in the error list, which only an HDF5 restart
// empties.
void leave_a_message() {
    glh_lib_close();
    glh_lib_open();
    EXPECT_FALSE(glh_open_file("/nonexistent/directory/none.glh", "READ_ONLY"));
    ASSERT_EQ(glh_error_list().size(), 1u);
}

bool restarted() { return glh_error_list().empty(); }

}  // namespace

TEST_F(ProcessState, ClosingTheLastFileOpenedForWritingRestartsHdf5) {
    const struct {
        const char* name;
        std::vector<const char*> modes;  // files opened in this order
        std::vector<int> close_order;
        bool restarts;
    } cases[] = {
        {"two read-only files", {"READ_ONLY", "READ_ONLY"}, {0, 1}, false},
        {"one read-only file", {"READ_ONLY"}, {0}, false},
        {"mode in lower case", {"read_write"}, {0}, false},
        {"one file for writing", {"READ_WRITE"}, {0}, true},
        {"read-only closed last", {"READ_WRITE", "READ_ONLY"}, {0, 1}, false},
        {"file for writing closed last", {"READ_ONLY", "READ_WRITE"}, {0, 1}, true},
        {"two files for writing", {"READ_WRITE", "READ_WRITE"}, {1, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.modes.size(); ++i) paths.push_back(write_glh_fixture(small_glh_description()));
        leave_a_message();
        // An id of a kind that HDF5 does not make again when it starts.
        const hsize_t one[1] = {1};
        const hid_t space = HDFScreate_simple(1, one, nullptr, GLH_HERE);
        ASSERT_GE(space, 0);

        std::vector<glh_file_ptr> files;
        for (std::size_t i = 0; i < c.modes.size(); ++i) {
            files.push_back(glh_open_file(paths[i].c_str(), c.modes[i]));
            ASSERT_TRUE(files.back());
        }
        EXPECT_EQ(hdf::open_file_count(), static_cast<int>(c.modes.size()));
        for (std::size_t i = 0; i < c.close_order.size(); ++i) {
            EXPECT_FALSE(restarted()) << "restarted before the last close";
            EXPECT_GE(glh_close_file(files[static_cast<std::size_t>(c.close_order[i])]), 0);
        }
        EXPECT_EQ(hdf::open_file_count(), 0);
        EXPECT_EQ(restarted(), c.restarts);
        EXPECT_EQ(H5Iis_valid(space) > 0, !c.restarts);
        EXPECT_TRUE(glh_lib_started());
        // The record type is valid again after a restart.
        EXPECT_GT(H5Iis_valid(glh_record_type()), 0);
        if (!c.restarts) {
            EXPECT_GE(HDFSclose(space, GLH_HERE), 0);
        }
        EXPECT_EQ(open_hdf5_objects(), 0);
    }
}

TEST_F(ProcessState, FileThatIsNotHdf5LeavesOneMessageUntilHdf5Restarts) {
    const std::string text_path = glh_fixture_path("plain-text");
    std::ofstream(text_path) << "not an HDF5 file\n";
    const std::string missing_path = glh_fixture_path("never-written");

    for (const std::string& path : {text_path, missing_path}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(glh_error_list().empty());
        EXPECT_FALSE(glh_open_file(path.c_str(), "READ_ONLY"));
        EXPECT_EQ(glh_error_list(), std::vector<std::string>{"Failed to open file: " + path});
        EXPECT_EQ(hdf::open_file_count(), 0);

        EXPECT_EQ(glh_lib_close(), 1);
        EXPECT_EQ(glh_lib_close(), 0);
        EXPECT_TRUE(glh_error_list().empty());
        EXPECT_EQ(glh_lib_open(), 1);
        EXPECT_EQ(glh_lib_open(), 0);
        EXPECT_TRUE(glh_lib_started());
        EXPECT_TRUE(glh_error_list().empty());
    }
    // Opening for writing fails the same way.
    EXPECT_FALSE(glh_open_file(text_path.c_str(), "READ_WRITE"));
    EXPECT_EQ(glh_error_list(), std::vector<std::string>{"Failed to open file: " + text_path});
}
