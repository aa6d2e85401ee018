/*
 * Implements the text helpers declared alongside. Dynamic strings are replaced by filling a fresh
 * calloc'd block and only then freeing the old one, so the source may lie inside the block being
 * replaced. Comparison and search take a case flag that switches between the C library's exact
 * routines and loops that fold case byte by byte. Where the in-place routines copy out, they go
 * through copy_bounded, which clamps to the buffer and always terminates.
 */
#include "util/text_utils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glh {

namespace {

const char kEmptyText[] = "";

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }
int upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// Length of text, but at most limit characters.
std::size_t bounded_length(const char* text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Leading blanks and trailing spaces, in place.
void trim_blanks(char* text) {
    std::size_t start = 0;
    while (is_blank(text[start])) ++start;
    std::size_t length = std::strlen(text + start);
    // Moves the kept text and its terminator to the front in one step. Trailing tabs stay; only
    // spaces are removed at the end.
    std::memmove(text, text + start, length + 1);
    while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

// Copies at most size - 1 characters of source and terminates.
void copy_bounded(char* destination, std::size_t size, const char* source, std::size_t length) {
    if (destination == nullptr || size == 0) return;
    // Clamping to size - 1 keeps room for the terminator, and memmove allows the source and
    // destination to overlap.
    if (length > size - 1) length = size - 1;
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

bool set_dynamic_string(char** variable, const char* text, bool report) {
    if (variable == nullptr) return false;
    if (text == nullptr) {
        free_dynamic_string(variable);
        return true;
    }
    // A new block rather than realloc, so that text may lie in the old one.
    const std::size_t length = std::strlen(text);
    // calloc zero-fills the block, so the terminator is already in place after memcpy copies
    // length bytes.
    char* block = static_cast<char*>(std::calloc(length + 1, 1));
    if (block == nullptr) {
        if (report) {
            std::fprintf(stderr, "Unable to allocate memory for dynamic string.\n");
            std::fprintf(stderr, "String being allocated is \"%s\", length %d\n", text, static_cast<int>(length));
        }
        free_dynamic_string(variable);
        return false;
    }
    std::memcpy(block, text, length);
    std::free(*variable);
    *variable = block;
    return true;
}

bool append_dynamic_string(char** variable, const char* text, int count) {
    if (variable == nullptr) return false;
    if (text == nullptr) return true;
    std::size_t added = 0;
    if (count == -1) {
        added = std::strlen(text);
    } else if (count > 0) {
        // Example: appending "cdef" with count 2 to "ab" gives "abcd". A count beyond the text
        // stops at its terminator. A count of 0, or any negative other than -1, leaves added at 0,
        // so only a fresh copy of the old text is made.
        added = bounded_length(text, static_cast<std::size_t>(count));
    }
    const std::size_t old_length = length_or_zero(*variable);
    char* block = static_cast<char*>(std::calloc(old_length + added + 1, 1));
    if (block == nullptr) return false;
    if (old_length > 0) std::memcpy(block, *variable, old_length);
    std::memcpy(block + old_length, text, added);
    std::free(*variable);
    *variable = block;
    return true;
}

void free_dynamic_string(char** variable) {
    if (variable == nullptr) return;
    std::free(*variable);
    *variable = nullptr;
}

int compare_text(const char* a, const char* b, bool case_sensitive) {
    a = text_or_empty(a);
    b = text_or_empty(b);
    if (case_sensitive) return std::strcmp(a, b);
    for (;; ++a, ++b) {
        const int difference = lower(*a) - lower(*b);
        // The loop stops at the first differing folded byte or at a's terminator. If a ends with
        // no difference, b ends there too, so 0 means equal. Example: "Abc" against "aBD" yields
        // 'c' minus 'd', below 0.
        if (difference != 0 || *a == '\0') return difference;
    }
}

std::string folded_text(const char* text) {
    std::string out = text_or_empty(text);
    for (char& c : out) c = static_cast<char>(lower(c));
    return out;
}

std::string upper_cased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

int compare_text_null_safe(const char* a, const char* b, bool case_sensitive) {
    // Empty sorts after non-empty here, the reverse of strcmp, where an empty text sorts first.
    if (is_empty(a)) return is_empty(b) ? 0 : 1;
    if (is_empty(b)) return -1;
    return compare_text(a, b, case_sensitive);
}

int compare_prefix(const char* a, const char* b, std::size_t count, bool case_sensitive) {
    a = text_or_empty(a);
    b = text_or_empty(b);
    if (case_sensitive) return std::strncmp(a, b, count);
    for (std::size_t i = 0; i < count; ++i) {
        const int difference = lower(a[i]) - lower(b[i]);
        // A count of 0 compares nothing and gives 0. The loop also stops at a's end, as strncmp
        // does.
        if (difference != 0 || a[i] == '\0') return difference;
    }
    return 0;
}

const char* find_text(const char* haystack, const char* needle, bool case_sensitive) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    if (case_sensitive) return std::strstr(haystack, needle);
    for (const char* start = haystack;; ++start) {
        std::size_t i = 0;
        while (needle[i] != '\0' && upper(start[i]) == upper(needle[i])) ++i;
        // The needle test comes before the end-of-haystack test, so an empty needle is found at
        // the start, even of an empty haystack.
        if (needle[i] == '\0') return start;
        if (*start == '\0') return nullptr;
    }
}

char* find_text(char* haystack, const char* needle, bool case_sensitive) {
    return const_cast<char*>(find_text(static_cast<const char*>(haystack), needle, case_sensitive));
}

std::optional<std::int32_t> read_decimal(std::string_view text, std::size_t* end) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    constexpr long long kBeyond = static_cast<long long>(INT32_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // value stops growing at INT32_MAX + 1. This keeps long digit runs from overflowing and
        // still lets the negation reach INT32_MIN exactly. Example: "-2147483648" gives
        // -2147483648, while "99999999999" saturates to 2147483648 and clamps to 2147483647.
        value = std::min<long long>(value * 10 + (text[i] - '0'), kBeyond);
    }
    if (negative) value = -value;
    // *end is written only on success; a nullopt result leaves it as it was.
    if (end != nullptr) *end = i;
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

const char* text_or_empty(const char* text) { return text == nullptr ? kEmptyText : text; }

std::size_t length_or_zero(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

bool copy_or_empty(char* destination, std::size_t size, const char* source) {
    if (is_empty(source)) {
        // An empty or null source still empties the destination, when there is room, but reports
        // false.
        copy_bounded(destination, size, kEmptyText, 0);
        return false;
    }
    copy_bounded(destination, size, source, std::strlen(source));
    return true;
}

void trim_end_chars(char* text, const char* characters) {
    if (text == nullptr || characters == nullptr) return;
    std::size_t length = std::strlen(text);
    while (length > 0 && std::strchr(characters, text[length - 1]) != nullptr) text[--length] = '\0';
}

bool cut_at(char* text, const char* marker, char* out, std::size_t out_size, cut_mode mode) {
    if (text == nullptr || marker == nullptr) return false;
    char* found = std::strstr(text, marker);
    if (found == nullptr) return false;
    const std::size_t marker_length = std::strlen(marker);
    char* after = found + marker_length;

    const char* piece = after;
    std::size_t cut = static_cast<std::size_t>(found - text);
    // Example with "key=value" and marker "=": drop_marker leaves "key" and out "value";
    // marker_to_out leaves "key" and out "=value"; marker_to_text leaves "key=" and out "value".
    switch (mode) {
    case cut_mode::drop_marker:
        break;
    case cut_mode::marker_to_out:
        piece = found;
        break;
    case cut_mode::marker_to_text:
        cut = static_cast<std::size_t>(after - text);
        break;
    default:
        return false;
    }
    // out is filled before the text is cut, from the uncut text.
    copy_bounded(out, out_size, piece, std::strlen(piece));
    // In marker_to_out and marker_to_text the piece starts exactly at the cut position, so
    // terminating first would leave out empty.
    text[cut] = '\0';
    return true;
}

int replace_char(char* text, char from, char to, bool all, bool respect_quotes) {
    if (text == nullptr || from == '\0') return 0;
    // Walk the original length: a to of '\0' shortens the text as it goes.
    const std::size_t length = std::strlen(text);
    bool quoted = false;
    int replaced = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Quote characters only toggle the state and are never replaced, even when from is '"'.
        if (respect_quotes && text[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || text[i] != from) continue;
        text[i] = to;
        ++replaced;
        if (!all) break;
    }
    return replaced;
}

int strip_quotes(char* text, bool twice, char quote) {
    if (text == nullptr) return 0;
    trim_blanks(text);
    int removed = 0;
    if (quote != '\0') {
        std::size_t length = std::strlen(text);
        if (length > 0 && text[0] == quote) {
            // Moving length bytes shifts the rest and its terminator left by one. Example: a
            // trimmed quoted abc (length 5) becomes abc plus a closing quote (length 4), and that
            // quote is cut next, so 2 are removed.
            std::memmove(text, text + 1, length);
            --length;
            ++removed;
        }
        if (length > 0 && text[length - 1] == quote) {
            text[length - 1] = '\0';
            ++removed;
        }
    }
    if (twice) trim_blanks(text);
    return removed;
}

}  // namespace glh
