// Models and violation levels: the coding-standard models listed in the
// catalogue libraries of a GLH file's GLQ repository, the model in force at
// analysis, the descriptions of a model's four levels, and where a violation
// stands in a model.
//
// The reads open the GLH file by path, hold the reader mutex from before the
// open until after the close, and must not be called while the calling
// thread holds it. The violation tests read only the record they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glh/glh_result.h"
#include "glh/glh_session.h"

struct violation_record;

namespace glh {

constexpr int kModelEntryKind = 80;            // a model name or a level description line
constexpr int kModelAtAnalysisEntryKind = 31;  // the name of the model at analysis

// The model every rule belongs to.
constexpr const char* kNoModelName = "<No Model - all standards>";

constexpr std::size_t kModelNameSize = 250;         // model names handed out: at most 249 characters
constexpr std::size_t kLevelDescriptionSize = 100;  // one level description: at most 99 characters
constexpr int kLevelSlots = 4;                      // slots in order M, C, I, O

// Library of model names, of level descriptions and of the model at analysis
// for a language code.
const char* model_names_library(int language_code);
const char* level_descriptions_library(int language_code);
std::string model_at_analysis_library(int language_code);

// A list of model names in compact form: each run of equal names in a row is
// held once with its length, so that a library of a million entries of one
// name (records never written, read as their fill value) holds that name
// once. Names are handed out by position.
class ModelNames {
public:
    // Appends `repeats` times the name.
    void append(std::string_view name, std::uint64_t repeats = 1);
    // Appends the other list's names.
    void append(const ModelNames& other);

    std::size_t size() const { return static_cast<std::size_t>(count_); }
    bool empty() const { return count_ == 0; }
    // The name at a position below size(), NUL-terminated; valid until the
    // list is changed.
    std::string_view operator[](std::size_t position) const;
    const char* c_str(std::size_t position) const { return (*this)[position].data(); }

    // Calls visit(name, repeats) for each run, in order.
    template <class Visit>
    void for_each_run(Visit&& visit) const {
        for (std::size_t r = 0; r < runs_.size(); ++r) visit(name_of(r), run_length(r));
    }

    void clear();

private:
    struct Run {
        std::uint64_t first;   // position of the run's first name
        std::uint64_t offset;  // of its characters in the pool
        std::uint64_t length;  // characters
    };
    std::string_view name_of(std::size_t run) const;
    std::uint64_t run_length(std::size_t run) const;

    std::string pool_;  // the names of the runs, each followed by a NUL
    std::vector<Run> runs_;
    std::uint64_t count_ = 0;
};

// The reads below open the GLH file, its GLQ repository and one library.
// A repository or library that is not there gives nothing; a file that
// cannot be opened, or anything that cannot be read, gives nothing too and
// is noted in `failures`.

// Appends the value texts of the model-name entries of the code's library,
// as stored, in entry order; the records are read a window at a time and
// entries of other kinds are not decoded. A library that cannot be read
// appends nothing. Locks.
void read_model_names(const GlhSession& session, int language_code, ModelNames& names, ReadFailures& failures);

// The value text of the last model-at-analysis entry of the code's library,
// as stored; empty when there is none. Locks.
std::string read_model_at_analysis(const GlhSession& session, int language_code, ReadFailures& failures);

// The description lines of the code's library that hold the model name
// followed by ':', unquoted, in entry order; a line equal to the one before
// it is kept once (it fills the same slot with the same text). Locks.
std::vector<std::string> read_level_descriptions(const GlhSession& session, const char* model, int language_code,
                                                 ReadFailures& failures);

// The description lines of a model for a language code: below 1, those of
// the first code from 1 upwards that has any. Nothing for a null or empty
// model. Locks.
std::vector<std::string> level_descriptions_for_code(const GlhSession& session, const char* model, int language_code,
                                                     ReadFailures& failures);

// Fills the four slots of kLevelDescriptionSize bytes from description
// lines: the text after the first ":M:", ":C:", ":O:" or ":I:" (tested in
// that order) goes to the slot of that level, a later line replacing an
// earlier one; then every slot still empty gets its default description.
// Texts are cut to fit their slot. Nothing happens for null slots.
void fill_level_slots(const std::vector<std::string>& descriptions, char* slots);

// The four level descriptions from description lines as fill_level_slots
// finds them, in slot order M, C, I, O, uncut; a slot no line gives has its
// default description.
std::array<std::string, kLevelSlots> level_slot_texts(const std::vector<std::string>& descriptions);

// Copies a model name as handed to callers: unquoted, then cut to fit a
// buffer of kModelNameSize bytes.
void copy_model_name(char* destination, const std::string& stored_name);
// The same, uncut.
std::string model_name_as_handed_out(const std::string& stored_name);

// The level (1 to 4) of the violation in the model.
int violation_level(const char* model, const violation_record* violation);

// Whether the violation's rule belongs to the model.
bool violation_in_model(const char* model, const violation_record* violation);

}  // namespace glh
