// The HDF access layer: the read-only test, link iteration order, the fault
// guard around iteration callbacks and the retried record read. The HDF5
// restart when the last file opened for writing closes is tested in
// tests/process_state.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hdf/hdf_access.h"
#include "writer/hdf_access_write.h"
#include "hdf/hdf_handle.h"
#include "glh/repository_library.h"
#include "glh_fixture.h"

using namespace glh;
using namespace glh::test;
using nlohmann::json;

namespace {

// All tests here share the Hdf5LeftClosed fixture unchanged; it adds nothing of its own.
class HdfAccess : public Hdf5LeftClosed {};

}  // namespace

// The flag decides the answer when it is not -1: 0 gives read-only, and any other value such as 1
// or 7 gives writable. Only -1 makes the layer ask the file, so the READ_WRITE open answers false
// and the READ_ONLY open true.
TEST_F(HdfAccess, ReadOnlyTestFollowsTheFlagOrAsksTheFile) {
    const std::string path = write_glh_fixture(small_glh_description());
    for (const char* mode : {"READ_ONLY", "READ_WRITE"}) {
        SCOPED_TRACE(mode);
        const bool writable = std::string(mode) == "READ_WRITE";
        glh_file_ptr file = glh_open_file(path.c_str(), mode);
        ASSERT_TRUE(file);
        const hid_t id = file->file_id();
        EXPECT_TRUE(HDFintentReadOnly(id, 0, GLH_HERE));
        EXPECT_FALSE(HDFintentReadOnly(id, 1, GLH_HERE));
        EXPECT_FALSE(HDFintentReadOnly(id, 7, GLH_HERE));
        EXPECT_EQ(HDFintentReadOnly(id, -1, GLH_HERE), !writable);
        // Each mode opens the fixture again, so each file is closed before the next round.
        glh_close_file(file);
    }
    // A query that fails counts as read-only.
    EXPECT_TRUE(HDFintentReadOnly(-1, -1, GLH_HERE));
}

namespace {

// A file with two groups holding the links "c", "a", "b" created in that
// order: "tracked" keeps link creation order, "plain" does not.
std::string iteration_file() {
    const std::string path = glh_fixture_path("iteration");
    // The dense-storage property list is the access list of the new file. The id holders close
    // their object at scope exit, so only the path outlives this function.
    PlistId access(HDFdenseStorageProperty(GLH_HERE));
    FileId file(HDFFcreate(path.c_str(), H5P_DEFAULT, access.get(), GLH_HERE));
    EXPECT_TRUE(file);
    PlistId tracked_plist(HDFPcreateGroupCreate(GLH_HERE));
    // Only this group records link creation order. The cases for "plain" below expect name order
    // even when creation order is asked for.
    EXPECT_GE(HDFPset_link_creation_order(tracked_plist.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED,
                                          GLH_HERE),
              0);
    GroupId tracked(HDFGcreateWithPlist(file.get(), "tracked", tracked_plist.get(), GLH_HERE));
    GroupId plain(HDFGcreate(file.get(), "plain", GLH_HERE));
    for (const char* name : {"c", "a", "b"}) {
        // Each child group is a temporary holder, closed at once; a negative id would mean the
        // create failed.
        EXPECT_GE(GroupId(HDFGcreate(tracked.get(), name, GLH_HERE)).get(), 0);
        EXPECT_GE(GroupId(HDFGcreate(plain.get(), name, GLH_HERE)).get(), 0);
        // Attributes in the same order, for attribute iteration.
        const hsize_t one[1] = {1};
        DataspaceId space(HDFScreate_simple(1, one, nullptr, GLH_HERE));
        // Only "plain" gets attributes, one per name, so attribute iteration there sees exactly 3.
        EXPECT_GE(AttributeId(HDFAcreate(plain.get(), name, H5T_STD_I32LE, space.get(), GLH_HERE)).get(), 0);
    }
    return path;
}

// Returning 0 tells HDF5 to go on to the next link, so every name in the group is collected in
// visiting order.
herr_t collect_name(hid_t, const char* name, const H5L_info_t*, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(name);
    return 0;
}

// Links throw a std::runtime_error and attributes a std::bad_alloc, so the guard is shown catching
// both kinds of exception.
herr_t throw_from_link(hid_t, const char*, const H5L_info_t*, void*) { throw std::runtime_error("callback fault"); }

herr_t throw_from_attribute(hid_t, const char*, const H5A_info_t*, void*) { throw std::bad_alloc(); }

herr_t count_attribute(hid_t, const char*, const H5A_info_t*, void* data) {
    ++*static_cast<int*>(data);
    return 0;
}

}  // namespace

TEST_F(HdfAccess, LinkIterationFollowsCreationOrderOnlyWhereItIsTracked) {
    const std::string path = iteration_file();
    using Names = std::vector<std::string>;
    // Worked case: "tracked" by creation order with direction -1 walks c, a, b backwards, giving
    // b, a, c. With the flag false or on "plain" the order is by name, and -1 reverses it.
    const struct {
        const char* group;
        bool by_creation_order;
        int direction;
        Names names;
    } cases[] = {
        {"plain", true, 1, {"a", "b", "c"}},    {"plain", true, -1, {"c", "b", "a"}},
        {"plain", false, 1, {"a", "b", "c"}},   {"tracked", true, 1, {"c", "a", "b"}},
        {"tracked", true, -1, {"b", "a", "c"}}, {"tracked", false, 1, {"a", "b", "c"}},
        {"tracked", false, -1, {"c", "b", "a"}},
    };
    FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
    ASSERT_TRUE(file);
    GroupId plain(HDFGopen(file.get(), "plain", GLH_HERE));
    GroupId tracked(HDFGopen(file.get(), "tracked", GLH_HERE));
    // The answer is 0 for untracked, 1 for tracked and -1 when the query itself fails, as with the
    // invalid id -1.
    EXPECT_EQ(HDFGlinkCreationTracked(plain.get(), GLH_HERE), 0);
    EXPECT_EQ(HDFGlinkCreationTracked(tracked.get(), GLH_HERE), 1);
    EXPECT_EQ(HDFGlinkCreationTracked(-1, GLH_HERE), -1);
    for (const auto& c : cases) {
        Names names;
        // The case's group name picks which of the two open groups is iterated.
        const hid_t group = std::string(c.group) == "plain" ? plain.get() : tracked.get();
        EXPECT_GE(HDFLiterateEx(group, c.by_creation_order, c.direction, collect_name, &names, GLH_HERE), 0);
        EXPECT_EQ(names, c.names) << c.group << ", by creation order " << c.by_creation_order << ", direction "
                                  << c.direction;
    }
}

TEST_F(HdfAccess, ExceptionInsideAnIterationCallbackBecomesTheFailureValue) {
    const std::string path = iteration_file();
    FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
    ASSERT_TRUE(file);
    GroupId plain(HDFGopen(file.get(), "plain", GLH_HERE));
    GroupId tracked(HDFGopen(file.get(), "tracked", GLH_HERE));
    // Three rounds show that a caught fault leaves nothing behind that makes the next iteration
    // behave differently.
    for (int round = 0; round < 3; ++round) {
        herr_t result = 0;
        // The exception never leaves the wrapper; it comes back only as a negative result.
        EXPECT_NO_THROW(result = HDFLiterateEx(plain.get(), false, 1, throw_from_link, nullptr, GLH_HERE));
        EXPECT_LT(result, 0);
        EXPECT_NO_THROW(result = HDFLiterateEx(tracked.get(), true, 1, throw_from_link, nullptr, GLH_HERE));
        EXPECT_LT(result, 0);
        EXPECT_NO_THROW(result = HDFAiterate(plain.get(), throw_from_attribute, nullptr, GLH_HERE));
        EXPECT_LT(result, 0);
    }
    // HDF5 goes on working afterwards.
    std::vector<std::string> names;
    EXPECT_GE(HDFLiterateEx(plain.get(), false, 1, collect_name, &names, GLH_HERE), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    int attributes = 0;
    EXPECT_GE(HDFAiterate(plain.get(), count_attribute, &attributes, GLH_HERE), 0);
    EXPECT_EQ(attributes, 3);
    // glh_find_handle_names yields name order even for the tracked group, whose creation order is
    // c, a, b.
    EXPECT_EQ(glh_find_handle_names(tracked.get()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(HdfAccess, FailedRecordReadIsRetriedWithAFreshRecordType) {
    const std::string path = write_glh_fixture(
        {{"record_layout", "packed"},
         {"repositories",
          {{{"tag", "glq"},
            {"libraries", {{{"name", "lib"}, {"entries", {{{"fields", {{"1", 11}}}, {"value", "one"}}, {{"fields", {{"1", 22}}}, {"value", "two"}}}}}}}}}}});
    FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
    ASSERT_TRUE(file);
    DatasetId dataset(HDFDopen(file.get(), "GLQ_Repository/lib/GL_Records", GLH_HERE));
    ASSERT_TRUE(dataset);
    // A type that no longer exists, as the shared one is after a restart.
    DatatypeId stale(build_record_type(GLH_HERE));
    const hid_t stale_id = stale.get();
    stale.close();
    std::vector<glh_record> records(2);
    // The plain read with the dead type fails. The retry, given the same dead id, succeeds, so it
    // must read with a type it builds again.
    EXPECT_LT(HDFDread(dataset.get(), stale_id, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data(), GLH_HERE), 0);
    EXPECT_GE(HDFDreadRetry(dataset.get(), stale_id, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data(), GLH_HERE), 0);
    // Field "1" and the entry's "value" of each fixture entry come back in the record's fields[1]
    // and name.
    EXPECT_EQ(records[0].fields[1], 11);
    EXPECT_STREQ(records[0].name, "one");
    EXPECT_EQ(records[1].fields[1], 22);
    EXPECT_STREQ(records[1].name, "two");
}

// ---------------------------------------------------------------- reasons of failed calls

namespace {

// Counts the calls of HDF5's automatic error printing.
int g_printed = 0;
herr_t count_printing(hid_t, void*) {
    ++g_printed;
    return 0;
}

}  // namespace

TEST_F(HdfAccess, FailedCallLeavesHdf5sInnermostReasonOnOneBoundedLine) {
    const std::string path = write_glh_fixture(small_glh_description());
    FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
    ASSERT_TRUE(file);
    GroupId group(HDFGopen(file.get(), "GLQ_Repository", GLH_HERE));
    ASSERT_TRUE(group);
    // The path grows by "/directory" from 12 characters to 302 (29 additions), then "/none.glh"
    // makes it 311 long. This is enough to push the failure line past its bound.
    std::string long_missing = "/nonexistent";
    while (long_missing.size() < 300) long_missing += "/directory";
    long_missing += "/none.glh";
    const struct {
        const char* name;
        std::function<bool()> fails;  // true when the call failed
        const char* reason_part;
    } cases[] = {
        {"file missing (printing off)",
         [&] { return HDFFopen(long_missing.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE) < 0; },
         "unable to open file"},
        {"group missing (printing off)", [&] { return HDFGopen(file.get(), "missing", GLH_HERE) < 0; },
         "'missing' doesn't exist"},
        {"creation properties of no group (printing off)",
         [&] { return HDFGget_create_plist(-1, GLH_HERE) < 0; }, "not a group"},
        {"dataset missing", [&] { return HDFDopenimpl(file.get(), "missing", GLH_HERE) < 0; },
         "'missing' doesn't exist"},
        {"a group closed as a dataset", [&] { return HDFDclose(group.get(), GLH_HERE) < 0; }, "not a dataset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful wrapped call comes first, so every case starts from an empty reason.
        EXPECT_GE(HDFLexists(file.get(), "GLQ_Repository", GLH_HERE), 1);
        EXPECT_EQ(hdf::last_failure(), "") << "a call that succeeds leaves no reason";
        ASSERT_TRUE(c.fails());
        const std::string reason = hdf::last_failure();
        EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
        // rfind with position 0 matches only at the start, so the reason must begin with "H5".
        EXPECT_EQ(reason.rfind("H5", 0), 0u) << "starts with HDF5's function: " << reason;
        EXPECT_LE(reason.size(), hdf::kMaxFailureChars);
        EXPECT_EQ(reason.find_first_of("\n\r\t"), std::string::npos) << reason;

        // Closing what a failed step opened keeps its reason (the space is
        // made without a wrapper, which would empty the reason).
        const hsize_t one[1] = {1};
        // The space is created by raw HDF5, not through a wrapper. Its close then shows that
        // closing what a failed step opened does not replace the stored reason.
        DataspaceId space(H5Screate_simple(1, one, nullptr));
        EXPECT_GE(space.close(), 0);
        EXPECT_EQ(hdf::last_failure(), reason);
    }
    // The long path makes the line longer than the bound: it is cut.
    EXPECT_LT(HDFFopen(long_missing.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE), 0);
    // The cut line is exactly the bound long, with its last three characters replaced by "...".
    EXPECT_EQ(hdf::last_failure().size(), hdf::kMaxFailureChars);
    EXPECT_EQ(hdf::last_failure().substr(hdf::kMaxFailureChars - 3), "...");
}

TEST_F(HdfAccess, SilencedCallsPrintNothingAndPutThePrintingBackEvenWhenAnExceptionPasses) {
    // The handler in place before the test is saved, then put back at the end so later tests print
    // as before.
    H5E_auto2_t handler = nullptr;
    void* data = nullptr;
    ASSERT_GE(HDFEget_auto(&handler, &data, GLH_HERE), 0);
    ASSERT_GE(HDFEset_auto(count_printing, nullptr, GLH_HERE), 0);
    g_printed = 0;
    const std::string path = write_glh_fixture(small_glh_description());
    {
        FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
        // These three wrappers turn printing off around their call, so count_printing stays at 0.
        // HDFDopenimpl leaves it on and is counted once.
        EXPECT_LT(HDFGopen(file.get(), "missing", GLH_HERE), 0);
        EXPECT_LT(HDFFopen("/nonexistent/directory/none.glh", H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE), 0);
        EXPECT_LT(HDFGget_create_plist(-1, GLH_HERE), 0);
        EXPECT_EQ(g_printed, 0);
        EXPECT_LT(HDFDopenimpl(file.get(), "missing", GLH_HERE), 0);
        EXPECT_EQ(g_printed, 1) << "other calls print as set";
    }
    try {
        // While the guard lives the automatic handler is null.
        hdf::ErrorPrintingOff quiet;
        H5E_auto2_t inside = count_printing;
        // inside starts non-null, so reading null back proves get_auto really wrote it.
        EXPECT_GE(HDFEget_auto(&inside, nullptr, GLH_HERE), 0);
        EXPECT_EQ(inside, nullptr);
        throw std::runtime_error("passing through");
    } catch (const std::runtime_error&) {
    }
    H5E_auto2_t after = nullptr;
    EXPECT_GE(HDFEget_auto(&after, nullptr, GLH_HERE), 0);
    // The exception left the guard's scope, yet the counting handler was put back.
    EXPECT_EQ(after, count_printing);
    EXPECT_GE(HDFEset_auto(handler, data, GLH_HERE), 0);
}

TEST_F(HdfAccess, ObjectHolderClosesADatasetAGroupOrANamedTypeByWhatItIs) {
    // The entry gives the library its records dataset, and named_types adds the committed type "T"
    // beside it.
    const json library = {{"name", "lib"}, {"entries", {{{"value", "x"}}}}, {"named_types", {"T"}}};
    const std::string path =
        write_glh_fixture({{"repositories", {{{"tag", "glq"}, {"libraries", json::array({library})}}}}});
    FileId file(HDFFopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT, GLH_HERE));
    ASSERT_TRUE(file);
    const struct {
        const char* object;
        H5I_type_t kind;
    } cases[] = {{"GLQ_Repository/lib/GL_Records", H5I_DATASET},
                 {"GLQ_Repository/lib", H5I_GROUP},
                 {"GLQ_Repository/lib/T", H5I_DATATYPE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        {
            // Opened the way a dereference opens: as whatever it is.
            ObjectId object(H5Oopen(file.get(), c.object, H5P_DEFAULT));
            ASSERT_TRUE(object);
            EXPECT_EQ(HDFIget_type(object.get(), GLH_HERE), c.kind);
        }
        // The inner scope ended and its holder closed the object whatever its kind; only the
        // file's own id is still counted.
        EXPECT_EQ(H5Fget_obj_count(file.get(), H5F_OBJ_ALL), 1) << "only the file is open";
    }
}
