// The glh tool as a function: parses the command line, runs the subcommand
// and returns the exit code (0 ok, 1 error with one line on the standard
// error stream, 2 a failed gate). Never throws.
#pragma once

namespace glh::tool {

int tool_main(int argc, char** argv);

}  // namespace glh::tool
