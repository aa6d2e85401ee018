/*
 * Splits a C string into list-kit lists: split_line cuts at one separator character, and
 * split_line_at_any cuts at the earliest of several separator texts and records which one ended
 * each piece. Both copy each piece into a temporary std::string before adding it. If an add fails
 * or throws bad_alloc, the overflow is reported and the pieces made so far are returned.
 */
#include "util/line_split.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace glh {

namespace {

void report_overflow(const char* line) {
    std::fprintf(stderr, "Error in analysing supplied line - %s - memory overflow", line);
}

}  // namespace

charlist split_line(const char* line, char separator, bool reading_order) {
    charlist pieces;
    if (line == nullptr) return pieces;
    const char* start = line;
    for (;;) {
        // strchr with '\0' would find the terminator, so a NUL separator is treated as none and
        // the whole line becomes one piece.
        const char* end = separator == '\0' ? nullptr : std::strchr(start, separator);
        const std::size_t length = end == nullptr ? std::strlen(start) : static_cast<std::size_t>(end - start);
        bool added = false;
        try {
            added = pieces.add(std::string(start, length).c_str(), true);
        } catch (const std::bad_alloc&) {
        }
        if (!added) {
            report_overflow(line);
            break;
        }
        if (end == nullptr) break;
        start = end + 1;
    }
    if (reading_order) pieces.reverse();
    return pieces;
}

string_int_list split_line_at_any(const char* line, const std::vector<std::string>& separators) {
    string_int_list pieces;
    if (line == nullptr) return pieces;
    const char* start = line;
    for (;;) {
        const char* end = nullptr;
        int ended_by = -1;
        for (std::size_t i = 0; i < separators.size(); ++i) {
            if (separators[i].empty()) continue;
            const char* found = std::strstr(start, separators[i].c_str());
            // The strict comparison keeps the earlier-listed separator when two start at the same
            // place.
            if (found != nullptr && (end == nullptr || found < end)) {
                end = found;
                ended_by = static_cast<int>(i);
            }
        }
        const std::size_t length = end == nullptr ? std::strlen(start) : static_cast<std::size_t>(end - start);
        string_int* node = nullptr;
        try {
            node = pieces.add(ended_by, std::string(start, length).c_str(), false);
        } catch (const std::bad_alloc&) {
        }
        if (node == nullptr) {
            report_overflow(line);
            break;
        }
        if (end == nullptr) break;
        // Skips the whole matching separator text, not one character.
        start = end + separators[static_cast<std::size_t>(ended_by)].size();
    }
    return pieces;
}

}  // namespace glh
