// The reader: everything the exported entry points keep between calls, and
// the operations behind them. The entry points use one process-wide reader;
// any other reader is independent of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/models.h"
#include "api/output_buffers.h"
#include "api/rules_catalogue.h"
#include "api/violations.h"
#include "filters/violation_filters.h"
#include "glh/file_sets.h"

struct rule_record;
struct violation_record;

namespace glh {

class ScopeModel;

class Reader {
public:
    Reader();
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The operations of the entry points of the same names, with the same
    // arguments and results (see the public header). They may throw; the
    // entry points turn that into their failure results.
    int init_for_file(const char* glh_path, const char* set_name);
    unsigned char init_next_file(const char* glh_path, char* file_name);
    int reset();
    int read_rule(rule_record* record, char* language_name);
    int read_violation(violation_record* record);
    // read_violation's enumeration, handing out everything a violation has
    // (views valid until the next read, a restart or a reset).
    int read_violation_view(ViolationView& view);
    // The next read_violation or read_violation_view starts from the first
    // violation again (the tree is read afresh).
    void restart_violations() { violations_.restart(); }
    // False when the filter could not be stored (out of memory).
    bool set_file_filter(int module_number);
    // 1 when the text reads as a rule; `stored` as for ViolationFilters::add_rule.
    unsigned char add_rule_filter(const char* rule, bool* stored = nullptr);
    int add_procedure_filter(int module_number, int procedure_number);
    int set_class_filter(const char* class_name);
    int set_namespace_filter(const char* namespace_name);
    int read_first_model(char* model_name);
    int read_next_model(char* model_name);
    void get_model_at_analysis(char* model_name);
    void get_level_descriptions_for_model(const char* model_name, char* descriptions);
    void get_level_descriptions_for_analysis_model(char* descriptions);
    int get_violation_level_for_model(const char* model_name, const violation_record* violation);
    int get_violation_level_for_analysis_model(const char* ignored, const violation_record* violation);
    unsigned char is_violation_in_model(const char* model_name, const violation_record* violation);
    unsigned char is_violation_in_analysis_model(const violation_record* violation);

    // For callers that take texts whole: the model names as handed out
    // (unquoted, uncut; in compact form), read on first use; the model at analysis of the set
    // or file being read as stored (empty when none); the level
    // descriptions of a model (null: the model at analysis) in slot order
    // M, C, I, O, uncut.
    ModelNames model_names();
    std::string analysis_model_name();
    std::array<std::string, 4> level_descriptions(const char* model_name);
    // Drops every filter added since the start.
    void clear_filters();

    // Closes the GLH file the reader holds open; the next operation that
    // reads opens it again. The entry points call it after every call, so
    // that no file stays open between them.
    void release_file() noexcept;

    // The session on the GLH file being read.
    const GlhSession& session() const { return session_; }

    // What failed in the reads since the reader was made, reset or cleared:
    // a file that could not be opened, a library or index that could not be
    // read, memory that ran out; not what is simply not there. The results
    // the operations gave since then may be incomplete; the operations
    // themselves answer as the entry points always have.
    const ReadFailures& read_failures() const { return failures_; }
    void clear_read_failures() { failures_.clear(); }

    // What the reader holds, for looking at.
    const char* glh_path() const { return glh_path_; }
    const char* current_set_name() const { return current_set_name_; }
    const char* first_set_name() const { return first_set_name_; }
    const std::vector<std::string>& set_list() const { return set_list_; }
    const std::vector<file_node>& first_set_files() const { return first_set_files_; }
    const ViolationFilters& filters() const { return filters_; }
    // The scope model, once a class or namespace filter has built it.
    const ScopeModel* scope_model() const { return scope_model_.get(); }
    RuleCatalogue& rule_catalogue() { return rules_; }
    // Model names as stored; empty until read_first_model has read them.
    const ModelNames& model_list() const { return model_list_; }

private:
    // Loads the set list and the first set's files when no set list is
    // loaded.
    void load_set_list(const char* glh_path);

    // Releases the set list and the first set's files, and clears the cursor.
    void release_set_list();

    // Language code of the set being read; 0 when no file of the file
    // information is named like it.
    int current_language_code();

    // The model at analysis for that code, as held in a model-name buffer
    // (cut to fit); empty when none.
    std::string model_at_analysis(int language_code);
    // The same, as stored.
    std::string stored_model_at_analysis(int language_code);
    // The description lines of a model (non-empty) for a language code
    // (level_descriptions_for_code), read once per file.
    std::vector<std::string> level_description_lines(const std::string& model, int language_code);

    // What the model questions read of one GLH file, kept while the session
    // holds that file (its identity): the file information's language codes,
    // the model at analysis of each language code asked for, and the level
    // description lines of each model and language code asked for. Only
    // reads that succeeded, or found that what they looked for is not there,
    // are kept.
    struct ModelCache {
        file_identity identity;
        std::optional<glh_language_code_index> language_codes;
        std::map<int, std::string> models_at_analysis;
        std::map<std::pair<int, std::string>, std::vector<std::string>> level_descriptions;
    };
    // The cache of the file the session holds now, emptied first when it was
    // filled from another file; null when the file cannot be opened.
    ModelCache* model_cache();
    // Whether the session still holds the file the cache was filled from.
    bool holds_cached_file(const ModelCache& cache) const;

    char glh_path_[kShortTextBufferSize] = {};
    // The GLH file named by the last start, open from the first read that
    // needs it until a reset, another file, or release_file.
    GlhSession session_;
    // The set being read: a set name, or the path of one file of the first set.
    char current_set_name_[kShortTextBufferSize] = {};
    char first_set_name_[kShortTextBufferSize] = {};
    // Set names of the GLH file; empty while not loaded.
    std::vector<std::string> set_list_;
    std::vector<file_node> first_set_files_;
    // Changes whenever first_set_files_ does.
    std::uint64_t first_set_version_ = 0;
    // Next file handed out by init_next_file.
    std::optional<std::size_t> file_cursor_;
    ViolationFilters filters_;
    ViolationEnumeration violations_;
    // The rule tables and the rule walk: a reset leaves them as they are.
    RuleCatalogue rules_;
    // Model names of the GLH file as stored (C++, then C, then the general
    // library), read by the first read_first_model, and the next one to hand
    // out. A reset releases them.
    ModelNames model_list_;
    std::optional<std::size_t> model_cursor_;
    // Builds the scope model from the GLH file path held now, unless there
    // is one; false when it cannot be built whole (nothing is kept then, so
    // that the next selection tries again).
    bool ensure_scope_model();

    ReadFailures failures_;
    std::optional<ModelCache> model_cache_;

    // The scope model behind the class and namespace filters, built by the
    // first such filter from the path held then and kept until a reset
    // (which releases the filters first).
    std::unique_ptr<ScopeModel> scope_model_;
};

// The reader behind the exported entry points; lives for the process.
Reader& process_reader();

}  // namespace glh
