// glh: command-line tool over GLH files.
//
// Exit codes: 0 ok, 1 error (one line on the standard error stream), 2 the
// gate of `glh summary --fail-on` failed.
#include <csignal>

#include "tool_main.h"

int main(int argc, char** argv) {
    // A closed pipe is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    return glh::tool::tool_main(argc, argv);
}
