// An open session on one GLH file: the file opened read-only once and kept
// open for every query that follows, as long as the file at the path stays
// the one that was opened (its identity: device, inode, size, modification
// time). A file rewritten or replaced since is opened afresh; one removed
// gives the failure its open gives.
//
// The queries of the layers above (file sets, models, rules, violations,
// the scope model) take a session. A path converts to a session of its own
// that lives for the one call it is passed to, so a caller that has only a
// path opens the file once per call; a reader keeps one session and opens
// the file once for all its calls.
//
// A session is used by one thread at a time. Its file is opened and used
// under the reader mutex (reader_mutex.h), which the queries hold; closing
// it takes the mutex.
#pragma once

#include <optional>
#include <string>

#include "glh/glh_result.h"
#include "glh/repository_library.h"
#include "util/path_utils.h"

namespace glh {

class GlhSession {
public:
    GlhSession() = default;
    // A session on that path; nothing is opened yet. Implicit, so that a
    // path stands for a session of one call.
    GlhSession(const char* path);
    GlhSession(const std::string& path) : GlhSession(path.c_str()) {}
    ~GlhSession();
    GlhSession(const GlhSession&) = delete;
    GlhSession& operator=(const GlhSession&) = delete;
    GlhSession(GlhSession&&) noexcept = default;
    GlhSession& operator=(GlhSession&& other) noexcept;

    // Names another path (closing the file held when it differs).
    void set_path(const char* path);
    const std::string& path() const { return path_; }
    const char* c_path() const { return path_.c_str(); }

    // A handle on the open file, opening it on first use or when the file
    // at the path is no longer the one held. The handle borrows the
    // session's file: closing it leaves the file open. It must not outlive
    // the session. The caller holds the reader mutex.
    Result<glh_file_ptr> open_file() const;

    // The identity of the file held open; none while nothing is open.
    const std::optional<file_identity>& identity() const { return identity_; }

    // Closes the file held, if any (takes the reader mutex).
    void close() const;

    // Whether a file is held open.
    bool is_open() const { return file_ != nullptr; }

private:
    std::string path_;
    // What the session holds open: mutable, since opening on demand does
    // not change which file the session reads.
    mutable glh_file_ptr file_;
    mutable std::optional<file_identity> identity_;
};

}  // namespace glh
