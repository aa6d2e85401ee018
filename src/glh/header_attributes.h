// Reading and writing the integer header attributes (File_Header,
// Repository_Header, Library_Header).
#pragma once

#include <hdf5.h>

#include <initializer_list>
#include <vector>

#include "glh/glh_result.h"

namespace glh {

// Reads an integer attribute as native ints. The result holds at least
// `min_size` elements, zero-filled past what the attribute stores. Fails with
// not_found when the attribute is missing ("File_Header missing") and with
// damaged when it cannot be read; the failure value is empty.
Result<std::vector<int>> read_int_attribute(hid_t object, const char* name, std::size_t min_size);

// Overwrites an existing integer attribute: the given values first, zeros
// after. An attribute that does not exist is not created. False on failure.
bool write_int_attribute(hid_t object, const char* name, std::initializer_list<int> values);

}  // namespace glh
