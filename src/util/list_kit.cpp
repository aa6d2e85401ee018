/*
 * Implements the typed lists declared alongside. Each class wraps the shared kit_list base: it
 * builds a node from the caller's values, and the protected add_node places it at the head or tail
 * of the underlying std::list. Each public add catches std::bad_alloc and turns it into a false or
 * null result; the list changes only in the final insert step. Finds walk from the head and return
 * the address of the first match. Text keys go through compare_text via texts_equal, so the case
 * flag means the same in every list.
 */
#include "util/list_kit.h"

#include <algorithm>
#include <new>

#include "util/text_utils.h"

namespace glh {

namespace {

bool texts_equal(const std::string& text, const char* key, bool case_sensitive) {
    return compare_text(text.c_str(), key, case_sensitive) == 0;
}

}  // namespace

// int_list ------------------------------------------------------------------

bool int_list::insert(std::int32_t value, bool sorted) noexcept {
    // Unsorted inserts go to the head. Sorted ones keep the list ascending with no duplicates, so
    // a value already present reports success without adding a node.
    try {
        if (!sorted) {
            add_node(std::int32_t{value}, true);
            return true;
        }
        if (find(value) != nullptr) return true;
        // Before the first larger value: after the last smaller one, or at
        // the head when there is none.
        const auto position = std::find_if(nodes_.begin(), nodes_.end(), [value](std::int32_t v) { return v > value; });
        // Example: with 1, 3, 5 and value 4, the first larger value is 5, giving 1, 3, 4, 5. With
        // value 7 nothing is larger, so position is end() and 7 becomes the tail.
        nodes_.insert(position, value);
        return true;
    } catch (const std::bad_alloc&) {
        // The list stays as it was.
        return false;
    }
}

const std::int32_t* int_list::find(std::int32_t key) const noexcept {
    const auto found = std::find(nodes_.begin(), nodes_.end(), key);
    return found == nodes_.end() ? nullptr : &*found;
}

// int_pair_list -------------------------------------------------------------

bool int_pair_list::add(std::int32_t first, std::int32_t second, bool at_head) noexcept {
    try {
        add_node(int_pair{first, second}, at_head);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool int_pair_list::contains(std::int32_t first, std::int32_t second) const noexcept {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [&](const int_pair& node) { return node.first == first && node.second == second; });
}

const int_pair* int_pair_list::find_first(std::int32_t first) const noexcept {
    const auto found =
        std::find_if(nodes_.begin(), nodes_.end(), [first](const int_pair& node) { return node.first == first; });
    return found == nodes_.end() ? nullptr : &*found;
}

int_pair_counts int_pair_list::count_pairs() const noexcept {
    int_pair_counts counts;
    // One pass fills all four counters, and first_nonzero plus first_zero always equals nodes.
    // Example: (0,0), (2,0), (3,4) give nodes 3, first_nonzero 2, first_zero 1, second_zero 2.
    for (const int_pair& node : nodes_) {
        ++counts.nodes;
        if (node.first != 0) ++counts.first_nonzero;
        if (node.first == 0) ++counts.first_zero;
        if (node.second == 0) ++counts.second_zero;
    }
    return counts;
}

// string_int_list -----------------------------------------------------------

string_int* string_int_list::add(std::int32_t number, const char* text, bool at_head) noexcept {
    try {
        // The node, with its own copy of the text, is complete before the list is touched, so a
        // std::bad_alloc from the string leaves the list unchanged. A null text becomes an empty
        // optional, which find keeps apart from an empty string.
        string_int node{number, text == nullptr ? std::nullopt : std::optional<std::string>(text)};
        return &add_node(std::move(node), at_head);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const string_int* string_int_list::find(std::int32_t number, const char* text, bool case_sensitive) const noexcept {
    for (const string_int& node : nodes_) {
        if (node.number != number) continue;
        // A null key matches only nodes stored with a null text. Example: with (1, null) and (1,
        // "A"), find(1, "a", false) skips the first node and returns the second, while find(1,
        // nullptr, false) returns the first.
        if (!node.text && text == nullptr) return &node;
        if (node.text && text != nullptr && texts_equal(*node.text, text, case_sensitive)) return &node;
    }
    return nullptr;
}

std::optional<string_int_list> string_int_list::copy() const noexcept {
    try {
        string_int_list result;
        // Each copy goes to the head, so A, B, C becomes C, B, A. On a failure midway, the partial
        // result is destroyed as the try block exits.
        for (const string_int& node : nodes_) result.add_node(string_int(node), true);
        return result;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// charlist ------------------------------------------------------------------

bool charlist::add(const char* text, bool at_head) noexcept {
    try {
        add_node(std::string(text_or_empty(text)), at_head);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void charlist::add_tail(const char* text) noexcept { add(text, false); }

const std::string* charlist::find(const char* key, bool case_sensitive) const noexcept {
    if (key == nullptr) return nullptr;
    const auto found = std::find_if(nodes_.begin(), nodes_.end(),
                                    [&](const std::string& text) { return texts_equal(text, key, case_sensitive); });
    return found == nodes_.end() ? nullptr : &*found;
}

bool compare_charlists(const charlist& a, const charlist& b, bool case_sensitive) noexcept {
    // The lengths must match first, because std::equal with three iterators reads b for as many
    // nodes as a has.
    if (a.count() != b.count()) return false;
    return std::equal(a.begin(), a.end(), b.begin(), [case_sensitive](const std::string& x, const std::string& y) {
        // c_str() is never null, so two empty texts are equal, and an empty text never equals a
        // non-empty one.
        return compare_text_null_safe(x.c_str(), y.c_str(), case_sensitive) == 0;
    });
}

// text_pair_list ------------------------------------------------------------

text_pair* text_pair_list::add(const char* first, const char* second, bool at_head) noexcept {
    try {
        return &add_node(text_pair{text_or_empty(first), text_or_empty(second)}, at_head);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const text_pair* text_pair_list::find(const char* key, bool by_second, bool case_sensitive) const noexcept {
    if (key == nullptr) return nullptr;
    const auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const text_pair& node) {
        return texts_equal(by_second ? node.second : node.first, key, case_sensitive);
    });
    return found == nodes_.end() ? nullptr : &*found;
}

// text_pair_number_list -----------------------------------------------------

text_pair_number* text_pair_number_list::add(const char* first, const char* second, std::int32_t number,
                                             bool at_head) noexcept {
    try {
        return &add_node(text_pair_number{text_or_empty(first), text_or_empty(second), number}, at_head);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// number_pair_text_list -----------------------------------------------------

bool number_pair_text_list::add(std::int32_t first, std::int32_t second, const char* text, bool at_head) noexcept {
    try {
        add_node(number_pair_text{first, second, text_or_empty(text)}, at_head);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

const number_pair_text* number_pair_text_list::find(std::optional<std::int32_t> first,
                                                    std::optional<std::int32_t> second, const char* text,
                                                    bool case_sensitive) const noexcept {
    const auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const number_pair_text& node) {
        // Each key given narrows the match. Example: find(nullopt, 5, nullptr, true) returns the
        // first node whose second is 5, whatever its first and text.
        return (!first || node.first == *first) && (!second || node.second == *second) &&
               (text == nullptr || texts_equal(node.text, text, case_sensitive));
    });
    return found == nodes_.end() ? nullptr : &*found;
}

void number_pair_text_list::release_first() noexcept {
    // On an empty list nothing happens, since pop_front requires a node.
    if (!nodes_.empty()) nodes_.pop_front();
}

}  // namespace glh
