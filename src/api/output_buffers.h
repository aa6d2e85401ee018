// Fixed-size text buffers behind the texts handed to callers, and the
// bounded copy into them and into caller buffers.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace glh {

constexpr std::size_t kTextBufferSize = 300;       // texts of at most 299 characters
constexpr std::size_t kShortTextBufferSize = 260;  // file names: at most 259
constexpr std::size_t kLanguageNameSize = 20;

// Copies at most size - 1 characters and always terminates. Returns dest.
inline char* copy_bounded(char* dest, std::size_t size, std::string_view text) {
    if (dest == nullptr || size == 0) return dest;
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    if (length > 0) std::memcpy(dest, text.data(), length);
    dest[length] = '\0';
    return dest;
}

template <std::size_t N>
char* copy_bounded(char (&dest)[N], std::string_view text) {
    return copy_bounded(dest, N, text);
}

// Formats into a buffer, cut at N - 1 characters and always terminated.
template <std::size_t N, class... Args>
char* format_bounded(char (&dest)[N], fmt::format_string<Args...> format, Args&&... args) {
    const auto written = fmt::format_to_n(dest, N - 1, format, std::forward<Args>(args)...);
    dest[std::min<std::size_t>(written.size, N - 1)] = '\0';
    return dest;
}

// Writes a decimal number at `dest` (room for 21 characters) without a
// terminator; gives the end of what it wrote.
inline char* put_decimal(char* dest, long long value) {
    return std::to_chars(dest, dest + 21, value).ptr;
}

// Writes a decimal number into a buffer.
template <std::size_t N>
char* write_decimal(char (&dest)[N], long long value) {
    static_assert(N > 21, "room for any 64-bit number");
    *put_decimal(dest, value) = '\0';
    return dest;
}

}  // namespace glh
