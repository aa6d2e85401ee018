/*
 * Resets the process-wide reader by assigning a default-constructed Reader.
 */
#include "entry_points_fixture.h"

#include "api/reader.h"

namespace glh::test {

void replace_process_reader() { process_reader() = Reader(); }

}  // namespace glh::test
