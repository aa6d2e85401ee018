// Line readers over C streams: one into a caller buffer of fixed size, one
// into a string of any length.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace glh {

// Reads one line of stream into buffer, which must have room for size
// characters and the terminator; nothing is written past buffer[size].
//
// The newline is stored while reading and counts against size, then all
// trailing '\n' and '\r' are removed. With skip_leading_blanks, spaces and
// tabs before the first other character are dropped; with drop_form_feeds,
// every '\f' is dropped.
//
// Result: the number of characters stored, newline included (an empty line
// gives 1). When the end of the stream was reached, 0, or -1 with
// end_is_error; a last line without a newline is still in the buffer.
//
// A line that does not fit: without overflow_count, the buffer is cut short
// (at 100 characters, or size - 1 for size up to 101), the two-line overflow
// message goes to stderr and the result is -1. With overflow_count, the
// buffer keeps the first size characters, the rest of the line is read up to
// (not including) its newline, *overflow_count becomes the full length of
// the line and the result is size (or the end-of-stream result when the line
// ends the stream). *overflow_count is 0 for a line that fits.
//
// A null stream reads as the end of the stream. A null buffer or a negative
// size gives -1 and touches nothing.
int read_line(std::FILE* stream, char* buffer, int size, bool skip_leading_blanks, bool drop_form_feeds,
              bool end_is_error, int* overflow_count = nullptr);

// Reads one line of any length. A line ends at '\n' or '\r'; a "\r\n" or
// "\n\r" pair is one line end. The line end is not part of the result and
// NUL characters read are dropped. At the end of the stream with nothing
// read, or when memory runs out, the result is empty (nullopt); a last line
// without a line end is returned whole. A null stream gives nullopt.
std::optional<std::string> read_whole_line(std::FILE* stream);

}  // namespace glh
