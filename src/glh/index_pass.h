// The read of an index's integers in one pass over the library's record
// dataset, for the violation tree: each key's entries handed to a sink as
// soon as its records are all read, without holding the records of the
// whole index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "glh/glh_entries.h"
#include "glh/glh_result.h"
#include "glh/repository_library.h"

namespace glh {

// Receives the entries of an index, key by key.
class IndexFieldsSink {
public:
    virtual ~IndexFieldsSink() = default;
    // Called once before the first key: the number of records the keys
    // select, an upper bound of the entries to come.
    virtual void reserve(std::uint64_t records) { (void)records; }
    // The integers of the entries of the next key, in slot order (the empty
    // slots past the last entry left out): the fields kept_for_violations
    // keeps, the others 0.
    virtual void key(const glh_entry_fields* entries, std::size_t count) = 0;
    // The same with the key's name; a sink that does not need it leaves
    // this as it is.
    virtual void named_key(std::string_view name, const glh_entry_fields* entries, std::size_t count) {
        (void)name;
        key(entries, count);
    }
};

// What glh_read_index reads, integers only, handed to the sink key by key
// in the keys' creation order: the keys' selections are turned into runs of
// records, the record dataset is read once in windows of a few thousand
// records and each key is handed on as soon as its records are all read;
// selections that overlap or run backwards give the same entries as their
// own reads would. A key whose reference names another dataset is read from
// that dataset on its own, never from this library's records. Gives the
// number of keys, or fails where glh_read_index fails (the sink may then
// have received some keys, which the caller discards).
Result<std::size_t> glh_read_index_fields(glh_library& library, const char* index_name, IndexFieldsSink& sink);

}  // namespace glh
