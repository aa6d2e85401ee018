// The names of the static-information store, each distinct name held once:
// a store of a million records that share a name holds that name once.
// Names are kept in blocks that never move, so a view of a name stays valid
// until the pool is cleared or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace glh {

class NamePool {
public:
    NamePool() = default;
    NamePool(const NamePool&) = delete;
    NamePool& operator=(const NamePool&) = delete;
    NamePool(NamePool&&) noexcept = default;
    NamePool& operator=(NamePool&&) noexcept = default;

    // The pool's copy of the name, added when the pool does not hold it yet.
    // The name may be a view into the pool itself.
    std::string_view intern(std::string_view name);

    // Distinct names held.
    std::size_t size() const { return names_.size(); }

    // Forgets every name; views handed out before are no longer valid.
    void clear();

private:
    // Room for the name's characters, in the current block or a new one.
    char* room_for(std::size_t length);
    void grow_table();

    static constexpr std::size_t kBlockBytes = 64 * 1024;

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = kBlockBytes;  // characters used of the last block
    std::vector<std::string_view> names_;
    // Open addressing: 0 for an empty slot, else a position in names_ plus 1.
    std::vector<std::uint32_t> table_;
};

}  // namespace glh
