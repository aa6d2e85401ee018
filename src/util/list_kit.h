// List kit: the small lists the library keeps its collections in.
//
// Each list is a sequence of nodes in a std::list: nodes are allocated one at
// a time, keep their addresses while the list changes (a pointer returned by
// add or find stays valid until that node is released), can be added at
// either end, and a whole list is appended without allocating. The orders
// callers see are kept exactly: add at the head (newest first) or at the
// tail, the ascending sorted insert of int_list, and the newest-first order
// of string_int_list copies.
//
// Texts are owned std::strings. The lists therefore have no copy flag (a
// node never borrows the caller's text) and charlist has no find by pointer
// identity. A null text given to an add is stored as an empty text, except in
// string_int_list, where null and empty stay apart.
//
// No operation throws: a failed allocation leaves the list as it was and is
// reported by the result where the operation has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <utility>

namespace glh {

// Operations every list of the kit has.
template <typename Node>
class kit_list {
public:
    using node_type = Node;
    using iterator = typename std::list<Node>::iterator;
    using const_iterator = typename std::list<Node>::const_iterator;

    std::size_t count() const noexcept { return nodes_.size(); }
    bool empty() const noexcept { return nodes_.empty(); }

    iterator begin() noexcept { return nodes_.begin(); }
    iterator end() noexcept { return nodes_.end(); }
    const_iterator begin() const noexcept { return nodes_.begin(); }
    const_iterator end() const noexcept { return nodes_.end(); }

    // The first node, or null for an empty list.
    Node* first() noexcept { return nodes_.empty() ? nullptr : &nodes_.front(); }
    const Node* first() const noexcept { return nodes_.empty() ? nullptr : &nodes_.front(); }

    // Releases every node (and its texts); the list is empty afterwards.
    void release() noexcept { nodes_.clear(); }

    // Reverses the list in place and returns the new first node.
    Node* reverse() noexcept {
        nodes_.reverse();
        return first();
    }

    // Moves every node of other after the last node of this list; other is
    // left empty. Appending a list to itself changes nothing.
    void append(kit_list&& other) noexcept {
        if (&other != this) nodes_.splice(nodes_.end(), other.nodes_);
    }

protected:
    // Adds a node at the head or the tail. Throws std::bad_alloc, leaving the
    // list as it was; the public adds catch it.
    Node& add_node(Node&& node, bool at_head) {
        return *nodes_.emplace(at_head ? nodes_.begin() : nodes_.end(), std::move(node));
    }

    std::list<Node> nodes_;
};

// ---------------------------------------------------------------------------

// Signed 32-bit values.
class int_list : public kit_list<std::int32_t> {
public:
    // sorted set: an existing equal value makes the call do nothing, a new
    // value goes before the first larger one (ascending signed order).
    // sorted clear: the value is prepended. A failed allocation changes
    // nothing; false then.
    bool insert(std::int32_t value, bool sorted) noexcept;

    // The first node whose value equals the key, or null.
    const std::int32_t* find(std::int32_t key) const noexcept;
};

// ---------------------------------------------------------------------------

struct int_pair {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// What int_pair_list::count_pairs finds.
struct int_pair_counts {
    std::size_t nodes = 0;
    std::size_t first_nonzero = 0;
    std::size_t first_zero = 0;
    std::size_t second_zero = 0;
};

class int_pair_list : public kit_list<int_pair> {
public:
    // False when no node could be allocated.
    bool add(std::int32_t first, std::int32_t second, bool at_head) noexcept;

    // True when some node has both first and second equal to the keys.
    bool contains(std::int32_t first, std::int32_t second) const noexcept;

    // The first node whose first equals the key, or null.
    const int_pair* find_first(std::int32_t first) const noexcept;

    // Counts the nodes and, in the same walk, those with a first value other
    // than 0, with first value 0 and with second value 0.
    int_pair_counts count_pairs() const noexcept;
};

// ---------------------------------------------------------------------------

// A number with a text that may be null.
struct string_int {
    std::int32_t number = 0;
    std::optional<std::string> text;
};

class string_int_list : public kit_list<string_int> {
public:
    // Adds (number, copy of text; null stays null). Returns the new node, or
    // null when it or the text could not be allocated.
    string_int* add(std::int32_t number, const char* text, bool at_head) noexcept;

    // The first node whose number equals the key and whose text matches: both
    // null, or both non-null and equal by compare_text with the case flag.
    const string_int* find(std::int32_t number, const char* text, bool case_sensitive) const noexcept;

    // A copy of every node with its text, in reverse order (newest first as
    // built at the head). Empty (nullopt) when memory runs out.
    std::optional<string_int_list> copy() const noexcept;
};

// ---------------------------------------------------------------------------

class charlist : public kit_list<std::string> {
public:
    // Adds a copy of text; false when memory runs out.
    bool add(const char* text, bool at_head) noexcept;

    // Appends a copy of text at the tail; a failure is not reported.
    void add_tail(const char* text) noexcept;

    // The first text equal to the key by compare_text with the case flag, or
    // null (also for a null key).
    const std::string* find(const char* key, bool case_sensitive) const noexcept;
};

// Equal when both lists have the same length and their texts match pairwise
// by compare_text_null_safe with the case flag.
bool compare_charlists(const charlist& a, const charlist& b, bool case_sensitive) noexcept;

// ---------------------------------------------------------------------------

struct text_pair {
    std::string first;
    std::string second;
};

class text_pair_list : public kit_list<text_pair> {
public:
    // Adds copies of both texts. Returns the new node, or null when memory
    // runs out (nothing is then added).
    text_pair* add(const char* first, const char* second, bool at_head) noexcept;

    // The first node whose first text (second text with by_second) equals
    // the key by compare_text with the case flag, or null (also for a null key).
    const text_pair* find(const char* key, bool by_second, bool case_sensitive) const noexcept;
};

// ---------------------------------------------------------------------------

struct text_pair_number {
    std::string first;
    std::string second;
    std::int32_t number = 0;
};

class text_pair_number_list : public kit_list<text_pair_number> {
public:
    // As text_pair_list::add, with the number.
    text_pair_number* add(const char* first, const char* second, std::int32_t number, bool at_head) noexcept;
};

// ---------------------------------------------------------------------------

struct number_pair_text {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::string text;
};

class number_pair_text_list : public kit_list<number_pair_text> {
public:
    // Adds (first, second, copy of text); false when memory runs out.
    bool add(std::int32_t first, std::int32_t second, const char* text, bool at_head) noexcept;

    // The first node that matches every key given: an absent first or second
    // key, or a null text key, matches anything; a text key matches by
    // compare_text with the case flag.
    const number_pair_text* find(std::optional<std::int32_t> first, std::optional<std::int32_t> second,
                                 const char* text, bool case_sensitive) const noexcept;

    // Releases only the first node (the whole list with release()).
    void release_first() noexcept;
};

}  // namespace glh
