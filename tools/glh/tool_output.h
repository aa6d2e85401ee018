// What every reading subcommand of the glh tool shares: the one-line error
// that ends a run, the output stream that notices a failed write, the
// progress indicator, and the escaping of texts for JSON, CSV, Markdown and
// the terminal.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace glh::tool {

// Ends a run with exit code 1; main prints "glh: " and the message as one
// line on the standard error stream.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// Where a subcommand writes: the standard output, or the file named with -o.
// Writes are buffered; a write the system refuses (full disk, closed pipe)
// throws ToolError.
//
// A regular file (or a name not yet taken) is written to a temporary file
// beside it, which replaces it only when everything was written: a failed
// run leaves the target as it was. Anything else -o names (a device, a pipe,
// a terminal) is written directly, never truncated and never removed.
// Nothing the tool did not create is ever removed. Naming one of the run's
// input files is an error, before anything is written.
class Output {
public:
    // An empty path is the standard output. `inputs` are the files the run
    // reads.
    explicit Output(const std::string& path, const std::vector<std::string>& inputs = {});
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The buffer that writers append to; flushed when it grows large.
    fmt::memory_buffer& buffer() { return buffer_; }
    void maybe_flush() {
        if (buffer_.size() >= kFlushSize) flush();
    }
    void write(std::string_view text) {
        buffer_.append(text.data(), text.data() + text.size());
        maybe_flush();
    }
    template <class... Args>
    void print(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
        maybe_flush();
    }

    // Writes out what is buffered and closes a file; throws on failure.
    void finish();

    // Whether the output is a terminal (colour in text output).
    bool is_terminal() const;

private:
    static constexpr std::size_t kFlushSize = 1 << 16;
    void flush();
    [[noreturn]] void fail(int error_number);
    void open_target(const std::vector<std::string>& inputs);

    std::string path_;              // as named with -o
    std::string target_;            // the regular file the temporary file replaces
    std::string temporary_;         // our temporary file while it exists
    std::FILE* stream_ = nullptr;
    bool own_stream_ = false;
    fmt::memory_buffer buffer_;
};

// A count of written results on the standard error stream, shown only when
// it is a terminal and the run has taken over a second; cleared at the end.
class Progress {
public:
    explicit Progress(const char* what);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void step() {
        if (enabled_ && (++count_ & 0xFFF) == 0) show();
    }
    void clear();

private:
    void show();

    const char* what_;
    bool enabled_ = false;
    bool shown_ = false;
    std::uint64_t count_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// Appends a JSON string (quotes included). Bytes that do not form UTF-8 are
// read as Latin-1 and written as the characters they stand for, so the
// document is always valid UTF-8.
void append_json_string(fmt::memory_buffer& out, std::string_view text);
std::string json_string(std::string_view text);

// A JSON document written as it is built, indented by two blanks: objects
// and arrays opened and closed in turn, members named with key() before
// their value. Nothing is kept but the nesting, so writing it needs no tree
// and unwinding from a failure frees nothing that would need memory.
class JsonStream {
public:
    explicit JsonStream(Output& out) : out_(out) {}

    JsonStream& key(std::string_view name);
    JsonStream& begin_object() { return open('{'); }
    JsonStream& end_object() { return close('}'); }
    JsonStream& begin_array() { return open('['); }
    JsonStream& end_array() { return close(']'); }
    JsonStream& value(std::string_view text);
    JsonStream& value(const char* text) { return value(std::string_view(text)); }
    JsonStream& value(const std::string& text) { return value(std::string_view(text)); }
    JsonStream& value(long long number);
    JsonStream& value(int number) { return value(static_cast<long long>(number)); }
    JsonStream& value(long number) { return value(static_cast<long long>(number)); }
    JsonStream& value(std::size_t number);
    JsonStream& value(bool flag);
    JsonStream& null();
    // A text, or null when it is empty.
    JsonStream& text_or_null(std::string_view text) { return text.empty() ? null() : value(text); }
    // A member: key and value at once.
    template <class T>
    JsonStream& member(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    // Ends the document with a line break.
    void finish();

private:
    JsonStream& open(char bracket);
    JsonStream& close(char bracket);
    void before_value();

    Output& out_;
    std::vector<bool> has_items_;  // per open object or array
    bool after_key_ = false;
};

// Appends a CSV field (RFC 4180): quoted when it holds a comma, a quote or a
// line break, with quotes doubled. With `formula_guard`, for texts that come
// from the file: a text that a spreadsheet would run as a formula (one that
// starts with '=', '+', '-', '@', a tab or a carriage return) gets a leading
// '\'' first, as OWASP advises against CSV injection.
void append_csv_field(fmt::memory_buffer& out, std::string_view text, bool formula_guard = false);

// The whole of an input file the tool reads besides GLH files (a baseline,
// a deviations file). Only a regular file is read (a FIFO or a device named
// by mistake would block or never end), and one larger than `limit` bytes is
// refused. Throws ToolError "WHAT PATH: REASON".
std::string read_input_file(const std::string& path, const char* what, std::size_t limit);

// What printable() shows as it is besides printable ASCII.
enum class NonAscii {
    utf8_kept,  // UTF-8 characters, but for the C1 controls (U+0080 to U+009F)
    escaped,    // nothing: every byte outside printable ASCII is escaped
};

// A text of a file (or of the command line) as the tool shows it on a
// terminal and in messages: control characters (C0, DEL, C1) and bytes that
// do not form UTF-8 are written as \xNN, so that no text can move the
// cursor, clear the screen, set the window title or start a line of its
// own. With `quoted`, the text is put in double quotes and '"' and '\' are
// escaped too. Unquoted, it leaves what it gave unchanged, so a message
// built from printable() texts can go through it whole again.
std::string printable(std::string_view text, NonAscii non_ascii = NonAscii::utf8_kept, bool quoted = false);
void append_printable(fmt::memory_buffer& out, std::string_view text, NonAscii non_ascii = NonAscii::utf8_kept,
                      bool quoted = false);

// A text for fmt, written as printable() gives it and aligned as a string:
// out.print("{:<20}", shown(name)).
struct Shown {
    std::string_view text;
};
inline Shown shown(std::string_view text) { return Shown{text}; }

// A text for a Markdown table cell: line breaks as blanks, then
// printable() of it with '|', '\' and the markup characters escaped.
std::string markdown_cell(std::string_view text);

}  // namespace glh::tool

template <>
struct fmt::formatter<glh::tool::Shown> : fmt::formatter<fmt::string_view> {
    template <class FormatContext>
    auto format(const glh::tool::Shown& shown, FormatContext& context) const {
        // Short texts are escaped in the buffer's own room, without the heap.
        fmt::memory_buffer text;
        glh::tool::append_printable(text, shown.text);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text.data(), text.size()), context);
    }
};
