// glh --version: the version the build was configured with, on the standard
// output, and exit code 0 although no subcommand was given.
#include <gtest/gtest.h>

#include "tool_run.h"

using namespace glh::test;

namespace {

TEST(GlhVersion, PrintsTheBuildVersionAndSucceeds) {
    const ToolRun run = run_tool({"--version"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, std::string("glh ") + GLH_TOOL_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
