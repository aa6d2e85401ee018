/*
 * Reader keeps one caller's state over a GLH file: the session on its path, the current and first
 * set names, the set list with a cursor over the first set's files, the filters, a scope model
 * built on first use, the model-name list with its cursor, and a cache tied to the file's
 * identity. Model and level queries go through model_cache, which holds language codes, models at
 * analysis and level description lines, and keeps only results read without a noted failure while
 * the session still holds the cached file. read_first_model must come before read_next_model, and
 * reset empties every part.
 */
#include "api/reader.h"

#include "api/models.h"
#include "config/language_names.h"
#include "filters/scope_model.h"
#include "glh/reader_mutex.h"
#include "glh/repository_library.h"
#include "glhreader.h"
#include "util/text_utils.h"

namespace glh {

Reader::Reader() = default;
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

// Gives 0 for an empty path, a null set name or a file that does not open, 1 when the file has a
// GLQ repository, and -1 when it has none. The set list is loaded only on 1, after the repository
// and file are closed.
int Reader::init_for_file(const char* glh_path, const char* set_name) {
    if (is_empty(glh_path) || set_name == nullptr) return 0;
    copy_bounded(glh_path_, glh_path);
    copy_bounded(current_set_name_, set_name);
    session_.set_path(glh_path_);

    ReaderLock lock(reader_mutex());
    auto opened = session_.open_file();
    if (!failures_.note_any(opened)) return 0;
    glh_file_ptr file = std::move(opened).value();
    auto found = glh_find_repository("glq", 0, file.get());
    failures_.note_any(found);
    glh_repository_ptr repository = std::move(found).value();
    const int result = repository ? 1 : -1;
    glh_close_repository(repository);
    glh_close_file(file);
    if (result == 1) load_set_list(glh_path_);
    return result;
}

// Loads the list if it is empty, which also moves the model cursor back to 1. Names are unquoted
// while their repeat counts are kept, so neighbouring runs that differ only in quoting merge: 2 of
// "\"A\"" then 3 of "A" give one run of 5.
ModelNames Reader::model_names() {
    if (model_list_.empty()) read_first_model(nullptr);
    ModelNames names;
    model_list_.for_each_run([&](std::string_view stored, std::uint64_t repeats) {
        names.append(model_name_as_handed_out(std::string(stored)), repeats);
    });
    return names;
}

// The stored text, uncut, unlike model_at_analysis, which cuts it to 249 characters.
std::string Reader::analysis_model_name() { return stored_model_at_analysis(current_language_code()); }

// A null name means the model at analysis. An empty model reads no lines, so all four slots hold
// their defaults.
std::array<std::string, 4> Reader::level_descriptions(const char* model_name) {
    const int code = current_language_code();
    const std::string model = model_name != nullptr ? std::string(model_name) : analysis_model_name();
    std::vector<std::string> lines;
    if (!model.empty()) lines = level_description_lines(model, code);
    return level_slot_texts(lines);
}

void Reader::clear_filters() { filters_.release(); }

// Any exception from the close is swallowed, so the noexcept promise holds.
void Reader::release_file() noexcept {
    try {
        session_.close();
    } catch (...) {
    }
}

unsigned char Reader::init_next_file(const char* glh_path, char* file_name) {
    violations_.restart();
    // After the list is released at the end, a later call with a path loads it again and starts
    // over from the first file.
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
            // Two files: the first call hands out file 0 and moves the cursor to 1, the second
            // hands out file 1 and clears the cursor, and the third releases the list and returns
            // 0.
            if (*file_cursor_ >= first_set_files_.size()) file_cursor_.reset();
        }
        return 1;
    }
    release_set_list();
    return 0;
}

// Always gives 1. The violation reading is restarted before it is released.
int Reader::reset() {
    glh_path_[0] = '\0';
    session_.set_path("");
    current_set_name_[0] = '\0';
    first_set_name_[0] = '\0';
    violations_.restart();
    release_set_list();
    violations_.release(true);
    filters_.release();
    model_list_.clear();
    model_cursor_.reset();
    scope_model_.reset();
    model_cache_.reset();
    failures_.clear();
    return 1;
}

// 0 when either pointer is null, otherwise the rule reader's result.
int Reader::read_rule(rule_record* record, char* language_name) {
    if (record == nullptr || language_name == nullptr) return 0;
    return rules_.read_next_rule(record, language_name, session_, &failures_);
}

// Built anew on each call, so it carries the current set names, the first set's file list and the
// version that counts changes to that list.
int Reader::read_violation(violation_record* record) {
    const violation_source source{session_, current_set_name_, first_set_name_, first_set_files_,
                                  first_set_version_};
    return violations_.read_next(record, source, filters_, rules_, &failures_);
}

int Reader::read_violation_view(ViolationView& view) {
    const violation_source source{session_, current_set_name_, first_set_name_, first_set_files_,
                                  first_set_version_};
    return violations_.next_view(view, source, filters_, rules_, &failures_);
}

bool Reader::set_file_filter(int module_number) { return filters_.add_file(module_number); }

unsigned char Reader::add_rule_filter(const char* rule, bool* stored) { return filters_.add_rule(rule, stored) ? 1 : 0; }

int Reader::add_procedure_filter(int module_number, int procedure_number) {
    return filters_.add_procedure(module_number, procedure_number) ? 1 : 0;
}

// The build's failures are gathered apart from the reader's own. After a failed build no model is
// kept, so the next call tries again.
bool Reader::ensure_scope_model() {
    if (scope_model_) return true;
    ReadFailures build;
    std::unique_ptr<ScopeModel> model = build_scope_model(session_, &build);
    failures_.note(build);
    if (build.failed()) return false;
    scope_model_ = std::move(model);
    return scope_model_ != nullptr;
}

// 1 when no scope model can be had, 2 when the class is not found, 0 once the filter is added; the
// namespace filter below returns the same codes.
int Reader::set_class_filter(const char* class_name) {
    if (!ensure_scope_model()) return 1;
    const class_scope* scope = scope_model_->find_class(class_name);
    if (scope == nullptr) return 2;
    filters_.add_class(*scope_model_, *scope);
    return 0;
}

int Reader::set_namespace_filter(const char* namespace_name) {
    if (!ensure_scope_model()) return 1;
    const namespace_scope* scope = scope_model_->find_namespace(namespace_name);
    if (scope == nullptr) return 2;
    filters_.add_namespace(*scope_model_, *scope);
    return 0;
}

// The C++, then C, then code-0 libraries are appended in that order. The list is read only while
// it is empty, so an empty result is read again on the next call.
int Reader::read_first_model(char* model_name) {
    if (model_list_.empty()) {
        ModelNames names;
        for (const int code : {kLanguageCpp, kLanguageC, 0}) read_model_names(session_, code, names, failures_);
        model_list_ = std::move(names);
    }
    if (model_list_.empty()) return 0;
    if (model_name != nullptr) copy_model_name(model_name, std::string(model_list_[0]));
    // Three names: this call gives name 0 and sets the cursor to 1, read_next_model then gives 1
    // and 2, clears the cursor and returns 0.
    model_cursor_ = model_list_.size() > 1 ? std::optional<std::size_t>(1) : std::nullopt;
    return 1;
}

int Reader::read_next_model(char* model_name) {
    if (!model_cursor_ || *model_cursor_ >= model_list_.size()) return 0;
    if (model_name != nullptr) copy_model_name(model_name, std::string(model_list_[*model_cursor_]));
    if (++*model_cursor_ >= model_list_.size()) model_cursor_.reset();
    return 1;
}

void Reader::get_model_at_analysis(char* model_name) {
    if (model_name == nullptr) return;
    // The buffer is emptied first, so it reads as empty even if the lookup throws.
    model_name[0] = '\0';
    copy_bounded(model_name, kModelNameSize, model_at_analysis(current_language_code()));
}

void Reader::get_level_descriptions_for_model(const char* model_name, char* descriptions) {
    if (descriptions == nullptr) return;
    std::vector<std::string> lines;
    // Whatever stops the read, the slots still get their defaults.
    try {
        if (!is_empty(model_name)) {
            lines = level_description_lines(model_name, current_language_code());
        }
    } catch (...) {
        lines.clear();
        failures_.note(Error{Status::no_memory, "out of memory reading level descriptions"});
    }
    fill_level_slots(lines, descriptions);
}

void Reader::get_level_descriptions_for_analysis_model(char* descriptions) {
    if (descriptions == nullptr) return;
    std::vector<std::string> lines;
    try {
        const int code = current_language_code();
        const std::string model = model_at_analysis(code);
        if (!model.empty()) lines = level_description_lines(model, code);
    } catch (...) {
        lines.clear();
        failures_.note(Error{Status::no_memory, "out of memory reading level descriptions"});
    }
    fill_level_slots(lines, descriptions);
}

int Reader::get_violation_level_for_model(const char* model_name, const violation_record* violation) {
    return violation_level(model_name, violation);
}

int Reader::get_violation_level_for_analysis_model(const char*, const violation_record* violation) {
    // A null violation gives level 1 without the file being read. The unnamed first argument is
    // ignored.
    if (violation == nullptr) return violation_level(nullptr, nullptr);
    return violation_level(model_at_analysis(current_language_code()).c_str(), violation);
}

unsigned char Reader::is_violation_in_model(const char* model_name, const violation_record* violation) {
    return violation_in_model(model_name, violation) ? 1 : 0;
}

unsigned char Reader::is_violation_in_analysis_model(const violation_record* violation) {
    // With no stored model at analysis the name is empty, and violation_in_model counts every
    // violation as in the model.
    return violation_in_model(model_at_analysis(current_language_code()).c_str(), violation) ? 1 : 0;
}

Reader::ModelCache* Reader::model_cache() {
    // Between entry-point calls the session holds nothing open: the file at
    // the path that still has the identity the cache was filled under is
    // that file, and needs no opening to be asked again.
    if (model_cache_ && !session_.is_open()) {
        const auto now = file_identity_of(session_.c_path());
        if (now && *now == model_cache_->identity) return &*model_cache_;
    }
    // On the slow path the file is opened under the lock. The cache is replaced whenever the
    // identity differs, and the result is null when the file cannot be opened or has no identity.
    ReaderLock lock(reader_mutex());
    if (!session_.open_file() || !session_.identity()) return nullptr;
    if (!model_cache_ || model_cache_->identity != *session_.identity()) {
        model_cache_.emplace(ModelCache{*session_.identity(), std::nullopt, {}, {}});
    }
    return &*model_cache_;
}

bool Reader::holds_cached_file(const ModelCache& cache) const {
    // Checked before storing, so a result is kept only if the session still holds the file the
    // cache was filled under.
    return session_.identity() && *session_.identity() == cache.identity;
}

int Reader::current_language_code() {
    ModelCache* cache = model_cache();
    if (cache != nullptr && cache->language_codes) return cache->language_codes->code_of(current_set_name_).value();
    auto index = glh_read_language_code_index(session_);
    failures_.note(index);
    const int code = index.value().code_of(current_set_name_).value();
    // An index that is not found is cached as an answer in its own right; other failures leave the
    // cache unset so the next call reads again.
    if (cache != nullptr && (index || index.status() == Status::not_found) && holds_cached_file(*cache)) {
        cache->language_codes = std::move(index).value();
    }
    return code;
}

std::string Reader::stored_model_at_analysis(int language_code) {
    ModelCache* cache = model_cache();
    if (cache != nullptr) {
        const auto known = cache->models_at_analysis.find(language_code);
        if (known != cache->models_at_analysis.end()) return known->second;
    }
    ReadFailures read;
    std::string model = read_model_at_analysis(session_, language_code, read);
    failures_.note(read);
    // An empty model is cached too, so a library that is not there is not read again for that
    // code.
    if (cache != nullptr && !read.failed() && holds_cached_file(*cache)) {
        cache->models_at_analysis.emplace(language_code, model);
    }
    return model;
}

std::vector<std::string> Reader::level_description_lines(const std::string& model, int language_code) {
    ModelCache* cache = model_cache();
    // Keyed by language code and model, because the same model can have different lines in another
    // code's library.
    const std::pair<int, std::string> key(language_code, model);
    if (cache != nullptr) {
        const auto known = cache->level_descriptions.find(key);
        if (known != cache->level_descriptions.end()) return known->second;
    }
    ReadFailures read;
    std::vector<std::string> lines = level_descriptions_for_code(session_, model.c_str(), language_code, read);
    failures_.note(read);
    if (cache != nullptr && !read.failed() && holds_cached_file(*cache)) {
        cache->level_descriptions.emplace(key, lines);
    }
    return lines;
}

std::string Reader::model_at_analysis(int language_code) {
    // Held as in a model-name buffer.
    std::string model = stored_model_at_analysis(language_code);
    // A 300-character name becomes its first 249 characters, the most a kModelNameSize buffer
    // holds with its terminator.
    if (model.size() >= kModelNameSize) model.resize(kModelNameSize - 1);
    return model;
}

void Reader::load_set_list(const char* glh_path) {
    // Does nothing once a list is held. The first set's files are read only when set names were
    // found.
    if (!set_list_.empty()) return;
    // Read through the reader's session when it is on that file.
    std::optional<GlhSession> other;
    const GlhSession& session = session_.path() == glh_path ? session_ : other.emplace(glh_path);
    const auto exists = glh_set_exists(session, 0);
    failures_.note(exists);
    // File information is used only when glh_set_exists gives exactly 1 for set 0.
    const bool use_file_information = exists == 1;
    failures_.note(glh_set_names(session, set_list_, use_file_information));
    if (set_list_.empty()) return;
    first_set_files_.clear();
    failures_.note(glh_set_files(set_list_.front().c_str(), session, first_set_files_, use_file_information));
    ++first_set_version_;
    copy_bounded(first_set_name_, set_list_.front());
    // The cursor starts at 0 only if the first set has files, so init_next_file hands out none
    // otherwise.
    file_cursor_ = first_set_files_.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void Reader::release_set_list() {
    set_list_.clear();
    first_set_files_.clear();
    // Bumped here as on loading, so the version changes whenever first_set_files_ is replaced or
    // emptied.
    ++first_set_version_;
    file_cursor_.reset();
}

}  // namespace glh
