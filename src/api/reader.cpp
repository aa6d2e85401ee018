#include "api/reader.h"

#include "glh/repository_library.h"
#include "glhreader.h"
#include "util/text_utils.h"

namespace glh {

// Only the place of the scope model in the reader is fixed so far.
class ScopeModel {};

Reader::Reader() = default;
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

int Reader::init_for_file(const char* glh_path, const char* set_name) {
    if (is_empty(glh_path) || set_name == nullptr) return 0;
    copy_bounded(glh_path_, glh_path);
    copy_bounded(current_set_name_, set_name);

    glh_file_ptr file = glh_open_file(glh_path_, "READ_ONLY");
    if (!file) return 0;
    glh_repository_ptr repository = glh_find_repository("glq", 0, file.get());
    const int result = repository ? 1 : -1;
    glh_close_repository(repository);
    glh_close_file(file);
    if (result == 1) load_set_list(glh_path_);
    return result;
}

unsigned char Reader::init_next_file(const char* glh_path, char* file_name) {
    violations_.restart();
    if (set_list_.empty() && !is_empty(glh_path)) load_set_list(glh_path);
    if (file_cursor_ && *file_cursor_ < first_set_files_.size()) {
        // Copied: the start below may reload the list it points into.
        const std::string name = first_set_files_[*file_cursor_].file_name;
        // The file is handed out whatever its start gives, even when it throws.
        try {
            init_for_file(glh_path, name.c_str());
        } catch (...) {
        }
        if (file_name != nullptr) copy_bounded(file_name, kShortTextBufferSize, name);
        if (file_cursor_) {
            ++*file_cursor_;
            if (*file_cursor_ >= first_set_files_.size()) file_cursor_.reset();
        }
        return 1;
    }
    release_set_list();
    return 0;
}

int Reader::reset() {
    glh_path_[0] = '\0';
    current_set_name_[0] = '\0';
    first_set_name_[0] = '\0';
    violations_.restart();
    release_set_list();
    violations_.release();
    filters_.release();
    model_list_.clear();
    model_cursor_.reset();
    scope_model_.reset();
    return 1;
}

int Reader::read_rule(rule_record* record, char* language_name) {
    if (record == nullptr || language_name == nullptr) return 0;
    return rules_.read_next_rule(record, language_name, glh_path_);
}

int Reader::read_violation(violation_record* record) {
    const violation_source source{glh_path_, current_set_name_, first_set_name_, first_set_files_};
    return violations_.read_next(record, source, filters_, rules_);
}

void Reader::set_file_filter(int module_number) { filters_.add_file(module_number); }

unsigned char Reader::add_rule_filter(const char* rule) { return filters_.add_rule(rule) ? 1 : 0; }

int Reader::add_procedure_filter(int module_number, int procedure_number) {
    return filters_.add_procedure(module_number, procedure_number) ? 1 : 0;
}

void Reader::load_set_list(const char* glh_path) {
    if (!set_list_.empty()) return;
    const bool use_file_information = glh_set_exists(glh_path, 0) == 1;
    glh_set_names(glh_path, set_list_, use_file_information);
    if (set_list_.empty()) return;
    first_set_files_.clear();
    glh_set_files(set_list_.front().c_str(), glh_path, first_set_files_, use_file_information);
    copy_bounded(first_set_name_, set_list_.front());
    file_cursor_ = first_set_files_.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void Reader::release_set_list() {
    set_list_.clear();
    first_set_files_.clear();
    file_cursor_.reset();
}

}  // namespace glh
