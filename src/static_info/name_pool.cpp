#include "static_info/name_pool.h"

#include <cstring>
#include <functional>
#include <new>

namespace glh {

namespace {

std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

std::string_view NamePool::intern(std::string_view name) {
    if (names_.size() + 1 > table_.size() / 2) grow_table();
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = hash_of(name) & mask;
    while (table_[slot] != 0) {
        const std::string_view held = names_[table_[slot] - 1];
        if (held == name) return held;
        slot = (slot + 1) & mask;
    }
    if (names_.size() >= UINT32_MAX - 1) throw std::bad_alloc();
    // The characters are copied before the name is added: a view into the
    // pool stays valid while a new block is made.
    if (name.empty()) {
        names_.emplace_back();
    } else {
        char* copy = room_for(name.size());
        std::memcpy(copy, name.data(), name.size());
        names_.emplace_back(copy, name.size());
    }
    table_[slot] = static_cast<std::uint32_t>(names_.size());
    return names_.back();
}

void NamePool::clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    block_used_ = kBlockBytes;
    names_.clear();
    names_.shrink_to_fit();
    table_.clear();
    table_.shrink_to_fit();
}

char* NamePool::room_for(std::size_t length) {
    // Called for names of one character or more.
    if (length > kBlockBytes / 4) {
        // A long name has a block of its own, kept behind the current one so
        // that the current block goes on being filled.
        // Owned before it is added: a list that cannot grow frees it.
        std::unique_ptr<char[]> block(new char[length]);
        blocks_.push_back(std::move(block));
        char* own = blocks_.back().get();
        if (blocks_.size() >= 2) std::swap(blocks_[blocks_.size() - 1], blocks_[blocks_.size() - 2]);
        return own;
    }
    if (kBlockBytes - block_used_ < length) {
        std::unique_ptr<char[]> block(new char[kBlockBytes]);
        blocks_.push_back(std::move(block));
        block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    block_used_ += length;
    return at;
}

void NamePool::grow_table() {
    const std::size_t size = table_.empty() ? 64 : table_.size() * 2;
    std::vector<std::uint32_t> table(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        std::size_t slot = hash_of(names_[i]) & mask;
        while (table[slot] != 0) slot = (slot + 1) & mask;
        table[slot] = static_cast<std::uint32_t>(i + 1);
    }
    table_ = std::move(table);
}

}  // namespace glh
