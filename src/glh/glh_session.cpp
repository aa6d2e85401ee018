/*
 * GlhSession keeps one read-only file open for a path and reopens it when the file's identity
 * changes. Callers get borrowed handles that share the session's file id. open_file and close both
 * take the reader lock.
 */
#include "glh/glh_session.h"

#include "glh/reader_mutex.h"

namespace glh {

GlhSession::GlhSession(const char* path) : path_(path != nullptr ? path : "") {}

GlhSession::~GlhSession() { close(); }

GlhSession& GlhSession::operator=(GlhSession&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        identity_ = std::move(other.identity_);
    }
    return *this;
}

void GlhSession::set_path(const char* path) {
    const std::string next = path != nullptr ? path : "";
    // Setting the same path keeps the open file; a different path closes it first.
    if (next == path_) return;
    close();
    path_ = next;
}

Result<glh_file_ptr> GlhSession::open_file() const {
    ReaderLock lock(reader_mutex());
    if (file_ != nullptr) {
        const auto now = file_identity_of(path_.c_str());
        // A file whose identity cannot be read, or has changed since it was opened, is closed here
        // and reopened below.
        if (!now || !identity_ || *now != *identity_) close();
    }
    if (file_ == nullptr) {
        const auto before = file_identity_of(path_.c_str());
        auto opened = glh_open_file(path_.c_str(), "READ_ONLY");
        if (!opened) return opened.error();
        file_ = std::move(opened).value();
        // The identity is taken before opening, so a file replaced during the open shows as a
        // mismatch on the next call.
        identity_ = before;
    }
    auto handle = std::make_unique<glh_file>();
    handle->path = file_->path;
    handle->id = FileId(file_->file_id());
    handle->write_flag = file_->write_flag;
    handle->header_value = file_->header_value;
    handle->borrowed = true;
    return handle;
}

void GlhSession::close() const {
    if (file_ == nullptr) return;
    ReaderLock lock(reader_mutex());
    glh_close_file(file_);
    identity_.reset();
}

}  // namespace glh
