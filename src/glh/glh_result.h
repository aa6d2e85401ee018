// What the repository library and the file-set queries give back: a value,
// or an Error that says what kind of failure it was and why, in words.
//
// A failed Result still holds a value: the failure value the operation has
// always given (a null handle or list, an empty name list, 0, -1), so code
// that only looks at the value sees what it always saw. Code that wants to
// know why asks status() and reason().
//
// For handles and lists (std::unique_ptr values) a Result behaves like the
// pointer it holds: `*result`, `result->`, `result.get()`, and it converts to
// the pointer when moved from (`glh_file_ptr file = glh_open_file(...)`).
// `if (result)` asks whether the operation succeeded; a successful Result
// never holds a null pointer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace glh {

enum class Status {
    ok,
    not_found,     // what was asked for (file, repository, library, index, key, entry) does not exist
    not_glh_file,  // the file is not HDF5, or HDF5 without the GLH file header
    damaged,       // it exists, but what the layout requires is missing or cannot be read
    no_memory,     // an allocation failed, or a read would pass the read size limit
    hdf5_failure,  // HDF5 failed at something that does not depend on the file
};

// A few words for a status: "ok", "not found", "not a GLH file", "damaged",
// "out of memory", "HDF5 failure".
const char* status_text(Status status);

struct Error {
    Status status = Status::hdf5_failure;
    std::string reason;  // what failed, naming the file, library, index or key
};

namespace detail {
template <class T>
struct IsUniquePtr : std::false_type {};
template <class U, class D>
struct IsUniquePtr<std::unique_ptr<U, D>> : std::true_type {};
}  // namespace detail

template <class T>
class Result {
    static_assert(!std::is_same_v<T, bool>, "whether a Result succeeded is its bool; let it hold an int");

public:
    static constexpr bool kPointerLike = detail::IsUniquePtr<T>::value;

    // Success.
    Result(const T& value) : value_(value) {}
    Result(T&& value) : value_(std::move(value)) {}
    // Failure, holding the value a caller that ignores the status sees.
    Result(Error error, T failure_value = T{}) : value_(std::move(failure_value)), error_(std::move(error)) {
        if (error_.status == Status::ok) error_.status = Status::hdf5_failure;
    }

    bool ok() const noexcept { return error_.status == Status::ok; }
    explicit operator bool() const noexcept { return ok(); }
    Status status() const noexcept { return error_.status; }
    // Empty when ok.
    const std::string& reason() const noexcept { return error_.reason; }
    const Error& error() const noexcept { return error_; }

    // The value; after a failure, the failure value.
    T& value() & noexcept { return value_; }
    const T& value() const& noexcept { return value_; }
    T&& value() && noexcept { return std::move(value_); }
    operator T() && noexcept { return std::move(value_); }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return ok() ? std::move(value_) : static_cast<T>(std::forward<U>(fallback));
    }

    // The pointee for handles and lists, the value itself otherwise.
    decltype(auto) operator*() & {
        if constexpr (kPointerLike) {
            return *value_;
        } else {
            return (value_);
        }
    }
    decltype(auto) operator*() const& {
        if constexpr (kPointerLike) {
            return *value_;
        } else {
            return (value_);
        }
    }
    auto operator->() {
        if constexpr (kPointerLike) {
            return value_.get();
        } else {
            return &value_;
        }
    }
    auto operator->() const {
        if constexpr (kPointerLike) {
            return value_.get();
        } else {
            return &value_;
        }
    }
    template <bool P = kPointerLike, std::enable_if_t<P, int> = 0>
    auto get() const noexcept {
        return value_.get();
    }

private:
    T value_;
    Error error_{Status::ok, {}};
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// A Result compares by its value, failure value included.
template <class T, class U, std::enable_if_t<!IsResult<U>::value, int> = 0>
bool operator==(const Result<T>& result, const U& other) {
    return result.value() == other;
}
template <class T, class U, std::enable_if_t<!IsResult<U>::value, int> = 0>
bool operator==(const U& other, const Result<T>& result) {
    return result.value() == other;
}
template <class T, class U, std::enable_if_t<!IsResult<U>::value, int> = 0>
bool operator!=(const Result<T>& result, const U& other) {
    return !(result == other);
}
template <class T, class U, std::enable_if_t<!IsResult<U>::value, int> = 0>
bool operator!=(const U& other, const Result<T>& result) {
    return !(result == other);
}

// The first failure of a run of reads, kept apart from finding nothing: a
// read whose status is not_found found that what it looked for is not there,
// which is an answer; any other failed status means the answer is not known.
// Whoever ran the reads decides what to do with an incomplete answer.
class ReadFailures {
public:
    // Notes the read's error when it failed other than by not finding;
    // whether the read succeeded.
    template <class T>
    bool note(const Result<T>& read) {
        if (!read.ok() && read.status() != Status::not_found) note(read.error());
        return read.ok();
    }
    // Notes the read's error whatever its status: for what must be there.
    template <class T>
    bool note_any(const Result<T>& read) {
        if (!read.ok()) note(read.error());
        return read.ok();
    }
    void note(const Error& error) {
        if (!first_) first_ = error.status == Status::ok ? Error{Status::hdf5_failure, error.reason} : error;
    }
    void note(const ReadFailures& other) {
        if (other.first_) note(*other.first_);
    }

    bool failed() const noexcept { return first_.has_value(); }
    // The first failure noted; meaningful only when failed().
    const Error& first() const noexcept { return *first_; }
    void clear() noexcept { first_.reset(); }

private:
    std::optional<Error> first_;
};

inline const char* status_text(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::not_found:
            return "not found";
        case Status::not_glh_file:
            return "not a GLH file";
        case Status::damaged:
            return "damaged";
        case Status::no_memory:
            return "out of memory";
        case Status::hdf5_failure:
            return "HDF5 failure";
    }
    return "unknown";
}

}  // namespace glh
