/*
 * Implements the shared output plumbing: the Output target, whole-file input reading, the progress
 * counter and the JSON, CSV, Markdown and terminal escapers. Output either writes to the standard
 * output or opens a target in its constructor. Text collects in its buffer and goes out whenever
 * the buffer reaches kFlushSize. finish() flushes it, and for a regular file syncs it and renames
 * a temporary file over the target; the destructor removes that temporary if finish() never got
 * that far. JsonStream writes through an Output, keeping only a vector of per-level flags. The
 * JSON and terminal escapers share utf8_length to decide which bytes above 0x7F they keep.
 */
#include "tool_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace glh::tool {

namespace {

// The path goes through printable(), since it comes from the command line and ends up in a
// one-line error message.
std::string cannot_write(const std::string& path, int error_number) {
    return fmt::format("cannot write {}: {}", printable(path), std::strerror(error_number));
}

// The directory part of a path, "." when it has none.
std::string directory_of(const std::string& path) {
    // For example, "a/b/c" gives "a/b", "/x" gives "/" and "out.json" gives ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// For example, "a/b/c" gives "c" and "out.json" stays "out.json".
std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// With an empty path, stream_ is stdout and own_stream_ stays false, so neither finish() nor the
// destructor ever closes the standard output.
Output::Output(const std::string& path, const std::vector<std::string>& inputs) : path_(path) {
    if (path_.empty()) {
        stream_ = stdout;
        return;
    }
    own_stream_ = true;
    try {
        open_target(inputs);
    } catch (...) {
        // No destructor runs for a constructor that fails: what it opened
        // and created is undone here.
        if (stream_ != nullptr) std::fclose(stream_);
        stream_ = nullptr;
        // temporary_ is assigned only after mkstemp succeeded, so this removes only a file this
        // object created.
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        throw;
    }
}

std::string read_input_file(const std::string& path, const char* what, std::size_t limit) {
    const auto failure = [&](const std::string& reason) {
        return ToolError(fmt::format("{} {}: {}", what, printable(path), reason));
    };
    // O_NONBLOCK lets opening a FIFO that has no writer return at once instead of hanging, and the
    // S_ISREG check below then refuses it. O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw failure(std::strerror(errno));
    struct stat status {};
    std::string text;
    // Every throw inside this block closes fd before rethrowing, so no descriptor leaks on any
    // failure path.
    try {
        if (::fstat(fd, &status) != 0) throw failure(std::strerror(errno));
        if (!S_ISREG(status.st_mode)) throw failure("not a regular file");
        if (static_cast<std::uint64_t>(status.st_size) > limit) {
            // The limit is shown in whole MiB, rounded down: a limit of 1 << 24 reads "larger than
            // 16 MiB".
            throw failure(fmt::format("larger than {} MiB", limit >> 20));
        }
        // The size comes from fstat. If the file shrinks while being read, the loop stops at end
        // of file and the final resize trims the string to the bytes actually read; bytes added
        // after the fstat are not read.
        text.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw failure(std::strerror(errno));
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        text.resize(done);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return text;
}

void Output::open_target(const std::vector<std::string>& inputs) {
    struct stat target {};
    // stat follows links, so a dangling link reports ENOENT and is handled like a new name.
    if (::stat(path_.c_str(), &target) != 0) {
        if (errno != ENOENT) throw ToolError(cannot_write(path_, errno));
        // A new file; a dangling link is replaced by it.
        target_ = path_;
    } else {
        // Inputs are compared by device and inode, so another spelling of the same file, or a link
        // to it, is caught. Inputs that cannot be stat'ed are skipped.
        for (const std::string& input : inputs) {
            struct stat read {};
            if (::stat(input.c_str(), &read) == 0 && read.st_dev == target.st_dev && read.st_ino == target.st_ino) {
                throw ToolError(fmt::format("cannot write {}: it is the input file", printable(path_)));
            }
        }
        if (!S_ISREG(target.st_mode)) {
            // A device, a pipe, a terminal: written as it is.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) throw ToolError(cannot_write(path_, errno));
            stream_ = ::fdopen(fd, "wb");
            if (stream_ == nullptr) {
                const int error_number = errno;
                ::close(fd);
                throw ToolError(cannot_write(path_, error_number));
            }
            return;
        }
        // Through a link, the file it names is replaced, not the link.
        char* resolved = ::realpath(path_.c_str(), nullptr);
        if (resolved == nullptr) throw ToolError(cannot_write(path_, errno));
        target_ = resolved;
        std::free(resolved);
    }

    // For example, a target of "/data/out.json" gives "/data/.out.json.glh-XXXXXX". mkstemp
    // replaces the six X characters and creates the file exclusively.
    std::string name = directory_of(target_) + "/." + base_name_of(target_) + ".glh-XXXXXX";
    // Held before the file exists, so that nothing between its creation and
    // its removal can fail.
    temporary_.reserve(name.size());
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw ToolError(cannot_write(path_, errno));
    temporary_.assign(name);
    // The mode a new file would get, or the one of the file replaced.
    mode_t mode = 0;
    // An existing target keeps its permission bits, setuid and sticky bits included. For a new
    // one, umask can only be read by setting it, so it is set to 0 and restored at once: a umask
    // of 022 gives mode 0644.
    if (::stat(target_.c_str(), &target) == 0) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error_number = errno;
        ::close(fd);
        throw ToolError(cannot_write(path_, error_number));
    }
}

// If finish() never completed, the stream is closed here and the temporary file is removed, which
// leaves the target untouched.
Output::~Output() {
    if (own_stream_ && stream_ != nullptr) std::fclose(stream_);
    // Only our own temporary file, never what -o named.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void Output::flush() {
    if (buffer_.size() == 0) return;
    // errno is cleared so that fail() can tell a reported error from none and fall back to "write
    // failed". A short write throws before the buffer is cleared.
    errno = 0;
    const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    if (written != buffer_.size()) fail(errno);
    buffer_.clear();
}

// The order matters. The buffer and the stdio stream are flushed first and checked with ferror.
// Then stream_ is nulled so the destructor cannot close it a second time if a later step throws.
// fsync puts the data on disk before rename makes it the target. Clearing temporary_ afterwards
// stops the destructor from unlinking the name that now belongs to the target.
void Output::finish() {
    flush();
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail(errno);
    if (own_stream_) {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        if (!temporary_.empty() && ::fsync(fileno(stream)) != 0) {
            const int error_number = errno;
            std::fclose(stream);
            fail(error_number);
        }
        if (std::fclose(stream) != 0) fail(errno);
        if (!temporary_.empty()) {
            if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
            temporary_.clear();
        }
    }
}

void Output::fail(int error_number) {
    // An errno of 0 means the C library gave no reason.
    const char* reason = error_number != 0 ? std::strerror(error_number) : "write failed";
    throw ToolError(fmt::format("cannot write {}: {}", path_.empty() ? "the standard output" : printable(path_),
                                reason));
}

// Any file named with -o counts as not a terminal, even a terminal device, because own_stream_ is
// true for it.
bool Output::is_terminal() const { return !own_stream_ && stream_ != nullptr && isatty(fileno(stream_)) == 1; }

// Whether stderr is a terminal is decided once, at construction.
Progress::Progress(const char* what) : what_(what), enabled_(isatty(STDERR_FILENO) == 1) {
    start_ = std::chrono::steady_clock::now();
}

void Progress::show() {
    // Nothing is shown during the first second. Each later call rewrites the same line, because it
    // starts with a carriage return.
    if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    std::fprintf(stderr, "\rglh: %llu %s", static_cast<unsigned long long>(count_), what_);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    // Returns to the start of the line and erases to its end, but only if a count was ever
    // printed.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when the bytes there do not
// form one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    unsigned min_second = 0x80, max_second = 0xBF;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would
    // exceed U+10FFFF, so both are rejected.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // Narrowing the second byte's range rules out overlong three- and four-byte forms and
        // surrogates: "\xED\xA0\x80" (U+D800) returns 0, because 0xA0 exceeds 0x9F.
        if (b0 == 0xE0) min_second = 0xA0;
        if (b0 == 0xED) max_second = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) min_second = 0x90;
        if (b0 == 0xF4) max_second = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text returns 0 before any byte past the end is read.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

void append_json_string(fmt::memory_buffer& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // "abc\"d" copies "abc" in one append, and then the quote is escaped.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // Runs of plain characters go in at once.
            std::size_t end = i + 1;
            while (end < text.size()) {
                const auto d = static_cast<unsigned char>(text[end]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
                ++end;
            }
            out.append(text.data() + i, text.data() + end);
            i = end;
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out.append(std::string_view("\\n"));
        } else if (c == '\r') {
            out.append(std::string_view("\\r"));
        } else if (c == '\t') {
            out.append(std::string_view("\\t"));
        } else if (c < 0x20) {
            const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(escaped, escaped + sizeof escaped);
        } else if (const std::size_t length = utf8_length(text, i); length > 0) {
            out.append(text.data() + i, text.data() + i + length);
            i += length;
            continue;
        } else {
            // Latin-1: U+0080 to U+00FF in two bytes.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        ++i;
    }
    out.push_back('"');
}

std::string json_string(std::string_view text) {
    fmt::memory_buffer out;
    append_json_string(out, text);
    return fmt::to_string(out);
}

// A value that follows a key stays on the key's line. At top level no separator is written.
// Otherwise a comma is written if the level already has an item, then a line break and two blanks
// per open level: inside an object inside an array, that is four blanks.
void JsonStream::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    out_.write(has_items_.back() ? ",\n" : "\n");
    has_items_.back() = true;
    out_.print("{:{}}", "", 2 * has_items_.size());
}

JsonStream& JsonStream::key(std::string_view name) {
    before_value();
    append_json_string(out_.buffer(), name);
    out_.write(": ");
    after_key_ = true;
    return *this;
}

JsonStream& JsonStream::open(char bracket) {
    before_value();
    out_.write(std::string_view(&bracket, 1));
    has_items_.push_back(false);
    return *this;
}

// This must match an earlier open(). An empty container closes on the same line as "{}" or "[]";
// otherwise the bracket goes on its own line at the parent's indent.
JsonStream& JsonStream::close(char bracket) {
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items) {
        out_.write("\n");
        out_.print("{:{}}", "", 2 * has_items_.size());
    }
    out_.write(std::string_view(&bracket, 1));
    return *this;
}

JsonStream& JsonStream::value(std::string_view text) {
    before_value();
    append_json_string(out_.buffer(), text);
    // The text was appended straight to buffer(), which bypasses write()'s own flush check, so the
    // check is made here.
    out_.maybe_flush();
    return *this;
}

JsonStream& JsonStream::value(long long number) {
    before_value();
    out_.print("{}", number);
    return *this;
}

JsonStream& JsonStream::value(std::size_t number) {
    before_value();
    out_.print("{}", number);
    return *this;
}

JsonStream& JsonStream::value(bool flag) {
    before_value();
    out_.write(flag ? "true" : "false");
    return *this;
}

JsonStream& JsonStream::null() {
    before_value();
    out_.write("null");
    return *this;
}

void JsonStream::finish() { out_.write("\n"); }

void append_csv_field(fmt::memory_buffer& out, std::string_view text, bool formula_guard) {
    // The '\0' test is needed because strchr matches the string's terminator. "=SUM(A1)" becomes
    // '=SUM(A1), and "-1,2" becomes "'-1,2", with the apostrophe inside the quotes.
    const bool guarded = formula_guard && !text.empty() && text.front() != '\0' &&
                         std::strchr("=+-@\t\r", text.front()) != nullptr;
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (guarded) out.push_back('\'');
        out.append(text);
        return;
    }
    out.push_back('"');
    if (guarded) out.push_back('\'');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void append_printable(fmt::memory_buffer& out, std::string_view text, NonAscii non_ascii, bool quoted) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (quoted) out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            if (quoted && (byte == '"' || byte == '\\')) out.push_back('\\');
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        if (byte >= 0x80 && non_ascii == NonAscii::utf8_kept) {
            // C1 controls are U+0080 to U+009F, 0xC2 followed by 0x80 to 0x9F.
            const std::size_t length = utf8_length(text, i);
            // A length above 0 guarantees text[i + 1] exists. "\xC2\x85" (U+0085) is rejected here
            // and written as \xc2\x85, one byte at a time.
            if (length > 0 && !(byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
                out.append(text.data() + i, text.data() + i + length);
                i += length;
                continue;
            }
        }
        // ESC (0x1B) becomes \x1b. With NonAscii::escaped, every byte from 0x80 up also ends up
        // here.
        const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        out.append(escaped, escaped + sizeof escaped);
        ++i;
    }
    if (quoted) out.push_back('"');
}

std::string printable(std::string_view text, NonAscii non_ascii, bool quoted) {
    fmt::memory_buffer out;
    append_printable(out, text, non_ascii, quoted);
    return fmt::to_string(out);
}

std::string markdown_cell(std::string_view text) {
    // Line breaks become blanks first, so that printable() does not turn them into \x0a.
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const std::string shown = printable(line);
    std::string cell;
    cell.reserve(shown.size());
    for (char c : shown) {
        // Backslashes that printable() produced are escaped too, so Markdown shows \x1b literally.
        // The '\0' test is needed because strchr matches the terminator. For example, "a|b"
        // becomes "a\|b".
        if (std::strchr("\\|`*_[]<>#~", c) != nullptr && c != '\0') cell += '\\';
        cell += c;
    }
    return cell;
}

}  // namespace glh::tool
