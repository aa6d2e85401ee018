// Text utilities: dynamic (heap-owned) strings, comparison with a case flag,
// small in-place routines on NUL-terminated texts and quote stripping.
//
// A text is a NUL-terminated single-byte string. Where a parameter is marked
// "may be null", a null pointer behaves like no text. Nothing here throws,
// stops the program or keeps state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glh {

// ---------------------------------------------------------------------------
// Dynamic strings
//
// A dynamic string is a char* variable owned by its holder: either null or a
// malloc'd block holding exactly one text. The functions take the variable's
// address so that they can replace, grow or release the block; they always
// leave the variable valid.

// Makes *variable hold a copy of text. A null text releases the block and
// leaves the variable null (true). When no block can be obtained the old
// block is released, the variable becomes null and the result is false;
// with report set, the failure is written to stderr. text may point into
// the variable's own block.
bool set_dynamic_string(char** variable, const char* text, bool report);

// Appends text to *variable: the whole text for count -1, at most count
// characters for count >= 0, nothing for any other negative count. A null
// text changes nothing (true); a null variable gets a new block holding just
// the appended part. On allocation failure the variable keeps its old block
// and the result is false. text may point into the variable's own block.
bool append_dynamic_string(char** variable, const char* text, int count);

// Releases the block, if any, and sets the variable to null.
void free_dynamic_string(char** variable);

// ---------------------------------------------------------------------------
// Comparison. case_sensitive set: exact; clear: letters compare without regard
// to case (both sides folded to lower case, as strcasecmp does).

// Below 0, 0 or above 0, as strcmp. Meant for non-null texts; a null one is
// taken as empty rather than dereferenced.
int compare_text(const char* a, const char* b, bool case_sensitive);

// The text folded to lower case as compare_text folds it without regard to
// case: two texts compare equal so exactly when their folded forms are
// equal. A null text folds to the empty one.
std::string folded_text(const char* text);

// The text with each character passed through the C library's toupper (how
// profile section names and keys, and library names, are upper-cased).
std::string upper_cased(std::string_view text);

// Null and empty are alike: an empty a gives 0 against an empty b and 1
// otherwise; a non-empty a against an empty b gives -1; two non-empty texts
// compare as compare_text.
int compare_text_null_safe(const char* a, const char* b, bool case_sensitive);

// Compares at most count characters, as strncmp. Null is taken as empty.
int compare_prefix(const char* a, const char* b, std::size_t count, bool case_sensitive);

// First occurrence of needle in haystack, or null; a null haystack or needle
// gives null. An empty needle is found at the start. The case-insensitive
// search compares upper-case forms.
const char* find_text(const char* haystack, const char* needle, bool case_sensitive);
char* find_text(char* haystack, const char* needle, bool case_sensitive);

// ---------------------------------------------------------------------------
// Small text routines

// Reads a decimal number at the start of text: leading white space, an
// optional sign, then at least one digit. Values beyond the int32 range
// saturate. None when there is no digit; *end (when given) is set to the
// first character not read.
std::optional<std::int32_t> read_decimal(std::string_view text, std::size_t* end = nullptr);

// True for a null or empty text.
bool is_empty(const char* text);

// The text, or a shared empty text for null.
const char* text_or_empty(const char* text);

// strlen, 0 for null.
std::size_t length_or_zero(const char* text);

// Copies a non-empty source into destination (at most size - 1 characters,
// always terminated) and returns true; otherwise empties the destination and
// returns false. Nothing is written when destination is null or size is 0.
bool copy_or_empty(char* destination, std::size_t size, const char* source);

// Removes, in place, every trailing character that belongs to characters;
// the text may end up empty. Either argument may be null (no change).
void trim_end_chars(char* text, const char* characters);

// Where cut_at leaves the marker.
enum class cut_mode {
    drop_marker = 0,     // text ends before the marker, out gets what follows it
    marker_to_out = 1,   // text ends before the marker, out gets the marker and what follows
    marker_to_text = 2,  // text ends after the marker, out gets what follows it
};

// Cuts text at the first occurrence of marker as the mode says. Returns false
// and changes nothing when the marker does not occur (or text or marker is
// null). out may be null; otherwise it receives at most out_size - 1
// characters and is always terminated (out_size 0: nothing written).
bool cut_at(char* text, const char* marker, char* out, std::size_t out_size, cut_mode mode);

// Replaces the first occurrence of from (every one when all is set) by to and
// returns the number replaced. With respect_quotes each '"' toggles a quoted
// state; characters inside quotes, and the quotes themselves, are left alone.
// A from of '\0' replaces nothing.
int replace_char(char* text, char from, char to, bool all, bool respect_quotes);

// Removes leading blanks (space, tab) and trailing spaces, then one quote
// character at the start and one at the end where present; with twice set,
// removes leading blanks and trailing spaces once more. Returns how many
// quote characters were removed (0, 1 or 2).
int strip_quotes(char* text, bool twice, char quote = '"');

}  // namespace glh
