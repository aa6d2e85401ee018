// Test only: the exported entry points all work on the one process-wide
// reader, so a test that goes through them sees what earlier tests in the
// same program left there. Such a test starts by replacing that reader with
// a new one, as freshly loaded, so that it passes in any order.
#pragma once

namespace glh::test {

// Replaces the process-wide reader with a new one: no file or set named, no
// filters, empty rule tables and the rule walk at its start. Never for the
// library itself, where the rule walk lives for the process.
void replace_process_reader();

}  // namespace glh::test
