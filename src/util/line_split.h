// Splitting a line of text into lists of the list kit.
//
// When memory runs out, both splits write "Error in analysing supplied line -
// <line> - memory overflow" to stderr, split no further and return the pieces
// made so far.
#pragma once

#include <string>
#include <vector>

#include "util/list_kit.h"

namespace glh {

// Cuts line at every occurrence of separator into a charlist of the pieces.
// A line that ends with the separator gets a final empty piece; an empty line
// gives one empty piece, a null line none. The pieces are collected at the
// head, so the last piece comes first; with reading_order set they are turned
// into reading order.
charlist split_line(const char* line, char separator, bool reading_order);

// Cuts line, from its start, at the earliest occurrence of any of the
// separator texts, in reading order. Each node holds a piece and, as its
// number, the index in separators of the separator that ended it; the last
// piece, ended by the end of the line, has -1 (it is empty when the line ends
// with a separator). Where several separators start at the same place the
// first listed wins; empty separators are ignored. A null line gives none.
string_int_list split_line_at_any(const char* line, const std::vector<std::string>& separators);

}  // namespace glh
