#include "util/line_reading.h"

#include <new>

#include "util/text_utils.h"

namespace glh {

int read_line(std::FILE* stream, char* buffer, int size, bool skip_leading_blanks, bool drop_form_feeds,
              bool end_is_error, int* overflow_count) {
    if (buffer == nullptr || size < 0) return -1;
    buffer[0] = '\0';
    if (overflow_count != nullptr) *overflow_count = 0;

    int stored = 0;
    bool at_end = false;
    bool leading = true;  // no character other than a blank seen yet
    for (;;) {
        int c = stream == nullptr ? EOF : std::fgetc(stream);
        if (c == EOF) {
            // The end of the stream ends the line like a newline.
            c = '\n';
            at_end = true;
        }
        if (leading && skip_leading_blanks && (c == ' ' || c == '\t')) continue;
        leading = false;

        if (stored >= size) {
            if (overflow_count == nullptr) {
                const int cut = size > 101 ? 100 : (size > 0 ? size - 1 : 0);
                buffer[cut] = '\0';
                std::fprintf(stderr, "Buffer starts \"%s\"\n", buffer);
                std::fprintf(stderr, "String overflow in read_line, more than %d characters found\n", size);
                return -1;
            }
            // Count the rest of the line, the character in hand included (at
            // the end of the stream that character is the newline).
            int length = stored;
            while (c != '\n' && c != EOF) {
                ++length;
                c = std::fgetc(stream);
            }
            *overflow_count = length;
            break;
        }
        if (drop_form_feeds && c == '\f') continue;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[stored] = '\0';
    trim_end_chars(buffer, "\n\r");
    if (at_end) return end_is_error ? -1 : 0;
    return stored;
}

std::optional<std::string> read_whole_line(std::FILE* stream) {
    if (stream == nullptr) return std::nullopt;
    try {
        std::string line;
        line.reserve(256);
        bool read_any = false;
        for (;;) {
            const int c = std::fgetc(stream);
            if (c == EOF) {
                if (!read_any) return std::nullopt;
                break;
            }
            read_any = true;
            if (c == '\n' || c == '\r') {
                // The other half of a two-character line end belongs to it.
                const int partner = c == '\n' ? '\r' : '\n';
                const int next = std::fgetc(stream);
                if (next != partner && next != EOF) std::ungetc(next, stream);
                break;
            }
            if (c != '\0') line.push_back(static_cast<char>(c));
        }
        line.shrink_to_fit();
        return line;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace glh
